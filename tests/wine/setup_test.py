#!/usr/bin/python3
"""The setup program under Wine, in a fresh prefix on a virtual display of its own.

The setup is made as the release guide makes it: the program gets its update signature and its
Windows code signature (a throwaway certificate, code_signing.py), the command-line program its
code signature, make-setup.sh packs the two, and the setup gets a code signature too;
osslsigncode verify passes on both published files.
A silent install (/S) puts orlapen.exe and orlapen-cli.exe under %LOCALAPPDATA%\\Programs\\Orlapen
with its uninstaller, a Start-menu shortcut and the user's uninstall entry (read back with `reg query`); the
installed program is the signed one, starts and shows its main dialog. A silent uninstall then
removes the program, what an update may have left beside it, the shortcut and the entry, and keeps
the user's own data: the remembered account (%APPDATA%\\Orlapen) and the run logs
(%LOCALAPPDATA%\\Orlapen).

Usage: setup_test.py --program EXE --cli CLI_EXE --make-setup MAKE_SETUP --tag TAG --key SECRETFILE
                     --sign ORLAPEN_SIGN --wine-run WINE_RUN
"""
import argparse
import os
import subprocess

from code_signing import CodeSigner, sign_release
from wine_session import Desktop, check, find_window, finish, press, read, wait_for

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlapen"


def main():
    parser = argparse.ArgumentParser()
    for name in ("--program", "--cli", "--make-setup", "--tag", "--key", "--sign", "--wine-run"):
        parser.add_argument(name, required=True)
    options = parser.parse_args()

    with Desktop(options.wine_run, "win10") as desktop:
        wine, display, work = desktop.wine, desktop.display, desktop.work
        signer = CodeSigner(work)
        released = sign_release(options.sign, options.key, options.tag, options.program, work, signer)
        released_cli = os.path.join(work, "orlapen-cli.exe")
        signer.sign(options.cli, released_cli)
        unsigned_setup = os.path.join(work, "unsigned-setup.exe")
        subprocess.run(["sh", options.make_setup, released, released_cli, unsigned_setup], check=True)
        setup = os.path.join(work, "orlapen-setup-%s.exe" % options.tag)
        signer.sign(unsigned_setup, setup)
        check(signer.verify(setup), "osslsigncode verify passes on the published setup program")

        status, _ = wine.run(setup, "/S", check=False)
        check(status == 0, "the silent install ends with status 0 (got %s)" % status)
        folder = wine.user_dir("AppData", "Local", "Programs", "Orlapen")
        program = os.path.join(folder, "orlapen.exe")
        check(os.path.isfile(program), "orlapen.exe is installed in %LOCALAPPDATA%\\Programs\\Orlapen")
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

        started = wine.start(program)
        window = find_window(display.name, "Orlapen", 120)
        check(window, "the installed program shows its main dialog")
        if window:
            press(display.name, window, "alt+F4")
        check(started.wait(60) == 0, "the installed program ends with status 0")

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
