#!/usr/bin/python3
"""The setup program under Wine, in a fresh prefix on a virtual display of its own.

The setup is made as the release guide makes it: the program gets its update signature and its
Windows code signature (a throwaway certificate, code_signing.py), the command-line program its
code signature, make-setup.sh packs the two, and the setup gets a code signature too;
osslsigncode verify passes on both published files.
Two ways a user installs:
  silent  the setup /S into a folder named in Chinese (/D=C:\\学习 程序\\Orlapen);
  pages   the setup on a Chinese PC, its pages read (in Chinese) and answered with real key
          presses: Enter installs into the suggested %LOCALAPPDATA%\\Programs\\Orlapen, Enter on the
          last page ends the setup and, its box ticked, starts the program.
Either way the folder holds orlapen.exe and orlapen-cli.exe with their uninstaller, there is a
Start-menu shortcut and the user's uninstall entry (read back with `reg query`); the installed
program is the signed one, starts and shows its main dialog. A silent uninstall then removes the
program, what an update may have left beside it, the shortcut and the entry, and keeps the user's
own data: the remembered account (%APPDATA%\\Orlapen) and the run logs (%LOCALAPPDATA%\\Orlapen).
With --windows-32, the prefix is a 32-bit Windows 7 (WINEARCH=win32), as on the offices' PCs.

Usage: setup_test.py silent|pages --program EXE --cli CLI_EXE --make-setup MAKE_SETUP --tag TAG
                     --key SECRETFILE --sign ORLAPEN_SIGN --reader WINDOW_READER --wine-run WINE_RUN
                     [--windows-32]
"""
import argparse
import os
import subprocess
import sys

from code_signing import CodeSigner, sign_release
from wine_session import Desktop, check, find_window, finish, press, read, wait_for

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlapen"
CASES = ("silent", "pages")
CHINESE_FOLDER = "学习 程序"
# NSIS's Chinese caption is "$(^Name) 安装 ", the space included.
SETUP_TITLE = "Orlapen 安装 "


def controls(wine, reader, title):
    """The texts of a window's controls, as window_reader reads them."""
    status, out = wine.run(reader, title, check=False)
    return [line.split("\t", 2)[2] for line in out.splitlines() if line.count("\t") >= 2] if status == 0 else []


def install_with_pages(wine, display, setup, reader):
    """The setup as a user meets it: its pages read, Enter on each. Returns the program it started."""
    started = wine.start(setup)
    window = find_window(display.name, SETUP_TITLE, 180)
    check(window, "the setup shows its window, titled \"%s\"" % SETUP_TITLE)
    if not window:
        return None
    texts = wait_for(lambda: [t for t in controls(wine, reader, SETUP_TITLE) if "安装(&I)" in t]
                     and controls(wine, reader, SETUP_TITLE), 60)
    print("the first page: %s" % " | ".join(texts or []), flush=True)
    check(texts and "安装(&I)" in texts, "its first page offers 安装(&I)")
    check(texts and "选择安装位置" in texts and "安装目录" in texts, "its page is Chinese: 选择安装位置, 安装目录")
    check(texts and any("Programs\\Orlapen" in t for t in texts),
          "in the user's own Programs folder (no administrator needed)")
    press(display.name, window, "Return")
    texts = wait_for(lambda: [t for t in controls(wine, reader, SETUP_TITLE) if "完成(&F)" in t]
                     and controls(wine, reader, SETUP_TITLE), 180)
    print("the last page: %s" % " | ".join(texts or []), flush=True)
    check(texts and "完成(&F)" in texts, "its last page ends with 完成(&F)")
    check(texts and any(t.startswith("运行 Orlapen") for t in texts), "and offers to start Orlapen (运行 Orlapen)")
    window = find_window(display.name, SETUP_TITLE, 10)
    if window:
        press(display.name, window, "Return")
    check(started.wait(120) == 0, "the setup ends with status 0")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    for name in ("--program", "--cli", "--make-setup", "--tag", "--key", "--sign", "--reader", "--wine-run"):
        parser.add_argument(name, required=True)
    parser.add_argument("--windows-32", action="store_true")
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    options = parser.parse_args()
    if options.windows_32:
        # wine-run.sh makes the prefix with wineboot, which takes the architecture from here.
        os.environ["WINEARCH"] = "win32"

    version = "win7" if options.windows_32 else "win10"
    with Desktop(options.wine_run, version, chinese=options.case == "pages") as desktop:
        wine, display, work = desktop.wine, desktop.display, desktop.work
        signer = CodeSigner(work)
        released = sign_release(options.sign, options.key, options.tag, options.program, work, signer)
        released_cli = sign_release(options.sign, options.key, options.tag, options.cli, work, signer,
                                    "orlapen-cli.exe")
        unsigned_setup = os.path.join(work, "unsigned-setup.exe")
        subprocess.run(["sh", options.make_setup, released, released_cli, unsigned_setup], check=True)
        setup = os.path.join(work, "orlapen-setup-%s.exe" % options.tag)
        signer.sign(unsigned_setup, setup)
        check(signer.verify(setup), "osslsigncode verify passes on the published setup program")

        if options.case == "silent":
            # /D= comes last and takes the rest of the command line as it stands, spaces included and
            # no quotes, as typed at a prompt: so the folder goes in words (Wine would quote one
            # argument with a space in it).
            folder_words = ("/D=C:\\%s\\Orlapen" % CHINESE_FOLDER).split(" ")
            status, _ = wine.run(setup, "/S", *folder_words, check=False)
            check(status == 0, "the silent install ends with status 0 (got %s)" % status)
            folder = os.path.join(wine.prefix, "drive_c", CHINESE_FOLDER, "Orlapen")
        else:
            install_with_pages(wine, display, setup, options.reader)
            folder = wine.user_dir("AppData", "Local", "Programs", "Orlapen")
        program = os.path.join(folder, "orlapen.exe")
        check(os.path.isfile(program), "orlapen.exe is installed in %s" % folder)
        check(os.path.isfile(program) and read(program) == read(released),
              "the installed program is the published one, both signatures included")
        cli = os.path.join(folder, "orlapen-cli.exe")
        check(os.path.isfile(cli) and read(cli) == read(released_cli),
              "orlapen-cli.exe is installed beside it, the code-signed one")
        check(os.path.isfile(os.path.join(folder, "uninstall.exe")), "its uninstaller beside it")
        shortcut = wine.user_dir("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                                 "Orlapen.lnk")
        check(os.path.isfile(shortcut), "a Start-menu shortcut")
        status, entry = wine.run("reg", "query", UNINSTALL_KEY, check=False)
        check(status == 0, "the uninstall entry is in the user's registry")
        for value in ("DisplayName", "DisplayIcon", "DisplayVersion", "UninstallString", "QuietUninstallString",
                      "InstallLocation"):
            check(value in entry, "the entry has %s" % value)
        check("Orlapen" in entry and "uninstall.exe" in entry, "the entry names the program and its uninstaller")

        # The setup's last page has started it already.
        started = wine.start(program) if options.case == "silent" else None
        window = find_window(display.name, "Orlapen", 180)
        check(window, "the installed program shows its main dialog")
        if window:
            press(display.name, window, "alt+F4")
        if started:
            check(started.wait(60) == 0, "the installed program ends with status 0")
        else:
            check(wait_for(lambda: not find_window(display.name, "Orlapen", 0), 60), "the program's window closes")

        # What belongs to the user, and what an update leaves beside the program.
        account = wine.user_dir("AppData", "Roaming", "Orlapen", "last-account")
        run_log = wine.user_dir("AppData", "Local", "Orlapen", "logs", "2026-12-16.log")
        for path in (account, run_log, program + ".old", program + ".tmp"):
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("kept?\n")

        status, _ = wine.run(os.path.join(folder, "uninstall.exe"), "/S", check=False)
        check(status == 0, "the silent uninstall ends with status 0 (got %s)" % status)
        # The uninstaller runs on from a copy of itself in the temporary folder, so that it can
        # delete its own file: its work ends after the first one has.
        check(wait_for(lambda: not os.path.exists(folder), 120), "the program's folder is gone")
        check(not os.path.exists(shortcut), "the shortcut is gone")
        check(wait_for(lambda: wine.run("reg", "query", UNINSTALL_KEY, check=False)[0] != 0, 60),
              "the uninstall entry is gone")
        check(os.path.isfile(account), "the remembered account is kept")
        check(os.path.isfile(run_log), "the run logs are kept")
    finish()


if __name__ == "__main__":
    main()
