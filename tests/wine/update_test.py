#!/usr/bin/python3
"""The Windows desktop program updating itself under Wine, from a loopback vendor, the user's way.

The program (orlapen-update-loopback.exe: the desktop program built for the loopback vendor and
trusting the test key) is copied into a folder with a space and Chinese in its name under the
user's %LOCALAPPDATA%\\Programs, as the setup program installs it. The next release is the same
file with its release tag raised to v20991231, signed as the release guide signs it: the update
signature with the test key, then the Windows code signature with a throwaway certificate
(code_signing.py); osslsigncode verify passes on it. The vendor serves it at
/download/windows/Orlapen.exe with the manifest /update/windows/Keswin.txt.

The program opens its main window at once and asks the vendor beside it. A newer release opens
the update dialog over the main window, once no run is going. Keys go only to the window meant
(never Return to the main window while nothing is typed: that would start a run).

  update_installs_the_signed_release
      the main window, then the update dialog over it (owned by it); Enter (OK once the download
      is complete) ends the old program with status 0, the new file takes the program's place and
      starts, opens its main window, and deletes orlapen.exe.old, whose path it got in Chinese; no
      download is left behind, and the new program finds nothing newer
  tampered_release_is_refused
      one byte of the signed release changed (after both signatures): after OK the failure box;
      after its OK the main window is still open in the same process; the program file stays as
      it was, no download is left, and the refused tag is recorded in %LOCALAPPDATA%\\Orlapen;
      Alt+F4 then ends the program with status 0
  escape_cancels_a_stalled_download
      the vendor sends the first bytes of the release and no more: Escape in the update dialog ends
      the download and leaves the main window open; the program file is as it was, no download is
      beside it and no tag is recorded (a cancelled download is not a refused release); Alt+F4
      then ends the program with status 0
  closing_while_the_vendor_is_silent
      the vendor accepts the manifest request and never answers: the main window opens at once
      (seconds from the start printed, a warm start before measuring); Alt+F4 while the check
      still waits ends the program with status 0 before the manifest's time limit (5 s from the
      start) would have run out (close-to-exit seconds printed); the program file is as it was
  offer_during_a_run_waits
      the vendor holds the manifest answer; the user types the demo account and its password into
      the main window and presses Enter; once the run log shows the run has begun the vendor names
      the newer release; no update dialog while the run studies, the dialog once the run's summary
      is in the run log; Escape leaves the main window open; Alt+F4 ends with status 0
  other_processor_release_is_refused
      the vendor's 64-bit addresses serve a 32-bit Windows program (compiled for the tests),
      signed and code-signed as a release is: after OK the failure box, and the main window's pane
      says that the download is a 32-bit program that cannot replace this 64-bit copy; the program
      file stays as it was, no download is left, the tag is recorded; the program, started again,
      opens its main window, says the release was refused before, offers nothing and does not
      download it again; Alt+F4 ends each start with status 0
  run_during_a_silent_check
      the vendor never answers the manifest; the user starts a run as soon as the main window is
      up, before the time limit; the run studies the demo account to its summary and no update
      dialog ever shows; Alt+F4 ends with status 0 (when the run began is printed)

The installed cases install both programs with the setup program, silently into "C:\学习 程序\Orlapen",
as a user's PC has them; the release carries the command-line program too (orlapen-cli.exe beside
the program file on the vendor's server, signed the same way with the same tag):

  installed_copy_updates_both_programs
      Enter in the update dialog: the old program ends with status 0 and the new one opens its main
      window; both files are the release's, `orlapen-cli.exe --version` names the new tag, the
      uninstall entry's DisplayVersion is the new tag, and no .old or .tmp is left beside them
  second_program_refused_keeps_both
      the command-line program is signed for another tag than the program: after OK the failure
      box; both files are as the setup installed them, no download is left, the tag is recorded,
      the uninstall entry still names the installed tag
  crash_between_the_programs
      the program ends by the test seam (ORLAPEN_TEST_END_BETWEEN_SWAPS) right after its own swap,
      before the command-line program's: the new program is in place and starts; that start
      finishes the swap (orlapen-cli.exe --version names the new tag, DisplayVersion too, nothing
      left beside them) and offers nothing; Alt+F4 ends it with status 0

The program asks one loopback port for the training site and the vendor alike: in the cases with a
run, the vendor passes everything but its own addresses to the Linux build's simulated site
(orlapen-sitesim, demo account demo/demo123) on a port of its own.

Usage: update_test.py CASE --program EXE --key SECRETFILE --sign ORLAPEN_SIGN --site SITESIM --port N
                       --wine-run WINE_RUN [--other-program EXE_32BIT --reader WINDOW_READER]
                       [--cli CLI_EXE --make-setup MAKE_SETUP]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

from code_signing import CodeSigner, sign_release
from demo_test import Site
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vendor_server import ADDRESSES, PARTNERS, Vendor  # noqa: E402
from wine_session import Desktop, check, find_window, finish, press, read, wait_for, xdotool  # noqa: E402

INSTALLED_TAG = b"v20170506"
NEW_TAG = "v20991231"
MAIN_TITLE = "Orlapen"
UPDATE_TITLE = "自动更新"
# The failure box is captioned with the program file's name.
FAILURE_TITLE = "orlapen"
# The program under test asks at its own processor's addresses (vendor_server.py), set in main()
# from its PE header: the 64-bit build's under "windows", the 32-bit build's under "windows-x86".
SYSTEM = "windows"
MANIFEST, PROGRAM = ADDRESSES[SYSTEM]
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Orlapen"
CHINESE_FOLDER = "学习 程序"
# The seam of the loopback update program (tests/seams/EndBetweenSwaps.cpp) and its exit status.
END_BETWEEN_SWAPS = {"ORLAPEN_TEST_END_BETWEEN_SWAPS": "1"}
ENDED_BY_THE_SEAM = 70
# What the pane says of a download for the other processor, refused, and at the next start.
OTHER_PROCESSOR_LINES = {
    "windows": "下载的新版本是 32 位 Windows 程序，不能替换本机的 64 位版本，未更新",
    "windows-x86": "下载的新版本是 64 位 Windows 程序，不能替换本机的 32 位版本，未更新",
}
OTHER_PROCESSOR_LINE = OTHER_PROCESSOR_LINES[SYSTEM]
REFUSED_BEFORE_LINE = "新版本 %s 曾未通过校验，不再尝试" % NEW_TAG
# How long the program waits for the manifest (MANIFEST_TOTAL_MS, update/UpdateCheck.h).
MANIFEST_LIMIT = 5.0
RUN_BEGUN = "正在登录"
RUN_SIGNED_IN = "登录成功"
SUMMARY = "学习结束"
SECONDS = 120
RUN_SECONDS = 180
# How long a window that should stay is watched after the key that must not close it.
STAYS_SECONDS = 2


def pe_machine(path):
    """The COFF machine of a Windows program: 0x8664 (64-bit) or 0x014c (32-bit x86)."""
    data = read(path)
    at = int.from_bytes(data[0x3c:0x40], "little")
    return int.from_bytes(data[at + 4:at + 6], "little")


SIGNERS = {}


def signer_of(work):
    """The case's one throwaway code-signing certificate."""
    if work not in SIGNERS:
        SIGNERS[work] = CodeSigner(work)
    return SIGNERS[work]


def other_processor_release(options, work):
    """The other processor's program, with both signatures of a release: only its processor is wrong."""
    return read(sign_release(options.sign, options.key, NEW_TAG, options.other_program, work, signer_of(work)))


def next_release(options, work, program_path=None, tag=NEW_TAG):
    """The program (or another of the release's, program_path) with its tag raised, signed for `tag`
    with both signatures."""
    program = read(program_path or options.program)
    check(program.count(INSTALLED_TAG) >= 1, "the program holds its release tag")
    raised = os.path.join(work, "raised-" + os.path.basename(program_path or options.program))
    with open(raised, "wb") as file:
        file.write(program.replace(INSTALLED_TAG, NEW_TAG.encode()))
    name = "orlapen-cli.exe" if program_path else "Orlapen.exe"
    return read(sign_release(options.sign, options.key, tag, raised, work, signer_of(work), name))


def visible_windows(display, title):
    """The ids of the mapped windows with this title; xdotool compares without regard to case."""
    found = xdotool(display, "search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
    return found.stdout.split() if found.returncode == 0 else []


def find_other_window(display, title, besides, seconds):
    """A mapped window with this title that is none of `besides`."""
    return wait_for(lambda: next((w for w in visible_windows(display, title) if w not in besides), None),
                    seconds, step=0.1)


def is_visible(display, window):
    found = xdotool(display, "search", "--onlyvisible", "--name", "")
    return window in found.stdout.split()


def owner(display, window):
    """The window this one is transient for (its owner, for a Wine window), or None."""
    out = subprocess.run(["xprop", "-id", window, "WM_TRANSIENT_FOR"], env=dict(os.environ, DISPLAY=display),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30).stdout
    found = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    return int(found.group(1), 16) if found else None


def key_until_gone(display, window, key, tries=5, seconds=5):
    """The key in the window, again only when the window is still up after a while (a key the
    dialog did not take yet); never sent once the window has gone, so it cannot reach the one
    behind. True when the window went."""
    for _ in range(tries):
        try:
            if xdotool(display, "windowfocus", "--sync", window).returncode != 0:
                break  # gone already
        except subprocess.TimeoutExpired:
            break  # unmapped while xdotool waited for the focus
        xdotool(display, "key", key)
        if wait_for(lambda: not is_visible(display, window), seconds, step=0.1):
            return True
    return not is_visible(display, window)


def exit_status(process, seconds):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        return None


def type_and_enter(display, window, account, password):
    """The account and the password typed into the main window, and Enter in the password field."""
    xdotool(display, "windowfocus", "--sync", window)
    # A fresh profile remembers no account: the account field has the focus.
    xdotool(display, "type", "--delay", "40", account)
    xdotool(display, "key", "Tab")
    xdotool(display, "type", "--delay", "40", password)
    xdotool(display, "key", "Return")


class Road:
    """One case's world: display, prefix, the installed program, the vendor (and the site)."""

    def __init__(self, desktop, options, vendor, site, installed=False):
        self.wine, self.display, self.vendor, self.site = desktop.wine, desktop.display.name, vendor, site
        self.options = options
        self.cli = None
        if installed:
            folder = self.install(desktop.work)
            self.cli = os.path.join(folder, "orlapen-cli.exe")
            self.installed_cli = read(self.cli)
        else:
            folder = self.wine.user_dir("AppData", "Local", "Programs", "Orlapen 学习")
            os.makedirs(folder)
            shutil.copy(options.program, os.path.join(folder, "orlapen.exe"))
        self.program = os.path.join(folder, "orlapen.exe")
        self.installed = read(self.program)
        self.process = None
        self.begun = None

    def install(self, work):
        """Both programs by the setup program, silently, into a folder named in Chinese."""
        setup = os.path.join(work, "orlapen-setup.exe")
        subprocess.run(["sh", self.options.make_setup, self.options.program, self.options.cli, setup], check=True)
        # /D= takes the rest of the command line as it stands: the folder goes in words.
        status, _ = self.wine.run(setup, "/S", *("/D=C:\\%s\\Orlapen" % CHINESE_FOLDER).split(" "), check=False)
        check(status == 0, "the silent install ends with status 0 (got %s)" % status)
        folder = os.path.join(self.wine.prefix, "drive_c", CHINESE_FOLDER, "Orlapen")
        check(self.display_version() == INSTALLED_TAG.decode(), "the setup's uninstall entry names its tag")
        return folder

    def display_version(self):
        """The DisplayVersion of the user's uninstall entry, or None."""
        status, out = self.wine.run("reg", "query", UNINSTALL_KEY, "/v", "DisplayVersion", check=False)
        found = re.search(r"DisplayVersion\s+REG_SZ\s+(\S+)", out) if status == 0 else None
        return found.group(1) if found else None

    def cli_version(self):
        status, out = self.wine.run(self.cli, "--version", check=False)
        return out.strip() if status == 0 else "status %s: %s" % (status, out.strip())

    def leftovers(self):
        """What an update left beside the two programs."""
        folder = os.path.dirname(self.program)
        return sorted(name for name in os.listdir(folder) if name.endswith((".old", ".tmp")))

    def start(self, env=None):
        self.begun = time.monotonic()
        self.process = self.wine.start(self.program, env=env)
        return self.process

    def since_start(self):
        return time.monotonic() - self.begun

    def warm_start(self):
        """A start with no release to offer, closed at once: it builds Wine's caches, so that the
        next start times the program rather than those."""
        manifest, self.vendor.manifest = self.vendor.manifest, None
        self.start()
        window = find_window(self.display, MAIN_TITLE, SECONDS)
        check(window, "without a manifest the main window opens")
        closing = time.monotonic()
        if window:
            press(self.display, window, "alt+F4")
        check(exit_status(self.process, SECONDS) == 0, "that start ends with status 0")
        # For comparison with closes while the vendor keeps the program waiting.
        print("warm start: main window up %.2f s after start, ended %.2f s after the close"
              % (closing - self.begun, time.monotonic() - closing), flush=True)
        self.vendor.manifest = manifest

    def close(self, window, what):
        """Alt+F4 in the main window: the program ends with status 0."""
        press(self.display, window, "alt+F4")
        status = exit_status(self.process, SECONDS)
        check(status == 0, "%s: Alt+F4 ends the program with status 0 (got %s)" % (what, status))
        return status

    def stays_open(self, window, what):
        """The process goes on and its main window is still up."""
        time.sleep(STAYS_SECONDS)
        check(self.process.poll() is None, what + ": the program goes on")
        check(window in visible_windows(self.display, MAIN_TITLE), what + ": the main window is still open")

    def left_as_it_was(self, refused=False):
        check(read(self.program) == self.installed, "the program file is as it was")
        # The road deletes the download once the dialog has gone; give the file system a moment.
        check(wait_for(lambda: not os.path.exists(self.program + ".tmp"), 10), "no download is left")
        check(not os.path.exists(self.program + ".old"), "nothing was moved aside")
        state = self.wine.user_dir("AppData", "Local", "Orlapen", "refused-releases")
        if refused:
            check(os.path.exists(state) and read(state) == (NEW_TAG + "\n").encode(),
                  "the refused tag is recorded in %LOCALAPPDATA%\\Orlapen")
        else:
            check(not os.path.exists(state), "no release is recorded as refused")

    def pane(self):
        """The texts of the main window's controls, its log pane's among them (window_reader)."""
        status, out = self.wine.run(self.options.reader, MAIN_TITLE, check=False)
        return out if status == 0 else ""

    def update_dialog_over(self, main):
        """The update dialog, checked to open over the main window and be owned by it."""
        dialog = find_window(self.display, UPDATE_TITLE, SECONDS)
        if not check(dialog, "the update dialog appears"):
            return None
        print("update dialog up %.2f s after start" % self.since_start(), flush=True)
        check(main in visible_windows(self.display, MAIN_TITLE), "the main window is open under the update dialog")
        check(owner(self.display, dialog) == int(main),
              "the update dialog belongs to the main window (WM_TRANSIENT_FOR %s, main window %s)"
              % (owner(self.display, dialog), int(main)))
        return dialog


def run_case(options, case, signed=False, tamper=False, site=False, other_processor=False, installed=False,
             partner_tag=NEW_TAG):
    with Desktop(options.wine_run, "win10") as desktop:
        if other_processor:
            release = other_processor_release(options, desktop.work)
        else:
            release = next_release(options, desktop.work) if signed else b"MZ not a release"
        if tamper:
            middle = len(release) // 2
            release = release[:middle] + bytes([release[middle] ^ 0x55]) + release[middle + 1:]
        training = Site(options.site, 0, []) if site else None
        vendor = Vendor(SYSTEM, options.port, hold_seconds=SECONDS, site=training.port if training else None)
        vendor.manifest, vendor.program = NEW_TAG.encode(), release
        if installed:
            vendor.partner = next_release(options, desktop.work, options.cli, partner_tag)
        road = None
        try:
            road = Road(desktop, options, vendor, training, installed)
            case(road)
        finally:
            if road and road.process and road.process.poll() is None:
                road.process.kill()
            vendor.stop()
            if training:
                training.stop()


def updated_through_the_dialog(road, env=None):
    """A start (`env`: variables for it alone), the main window, the update dialog over it, Enter
    once the release is down; the main window of that start, or None."""
    road.start(env=env)
    main = find_window(road.display, MAIN_TITLE, SECONDS)
    if not check(main, "the main window appears"):
        return None
    print("main window up %.2f s after start" % road.since_start(), flush=True)
    dialog = road.update_dialog_over(main)
    if not dialog:
        return None
    check(road.vendor.download_sent.wait(SECONDS), "the release was downloaded")
    check(key_until_gone(road.display, dialog, "Return"), "Enter in the update dialog closes it")
    return main


def refused_with_the_failure_box(road, main):
    """After OK, the failure box over the main window; Enter closes it, the main window stays, the
    program file is as it was and the tag is recorded. False when the box never came."""
    # Its caption matches the main window's title but for case: the other window of that name.
    box = find_other_window(road.display, FAILURE_TITLE, [main], SECONDS)
    if not check(box, "the failure box appears"):
        return False
    check(key_until_gone(road.display, box, "Return"), "Enter in the failure box closes it")
    road.stays_open(main, "after the failure box")
    road.left_as_it_was(refused=True)
    return True


def update_installs_the_signed_release(road):
    d = road.display
    main = updated_through_the_dialog(road)
    if not main:
        return
    status = exit_status(road.process, SECONDS)
    check(status == 0, "the old program ends after OK (status %s)" % status)
    new_main = find_other_window(d, MAIN_TITLE, [main], SECONDS)
    check(new_main, "the new program opens its main window")
    check(read(road.program) == road.vendor.program, "the program file is the signed release")
    check(wait_for(lambda: not os.path.exists(road.program + ".old"), 30),
          "the new program deleted orlapen.exe.old (a path with Chinese in it)")
    check(not os.path.exists(road.program + ".tmp"), "no download is left")
    check(wait_for(lambda: road.vendor.requests.count(MANIFEST) == 2, 30),
          "the new program asked the vendor once more")
    time.sleep(STAYS_SECONDS)
    check(not find_window(d, UPDATE_TITLE, 0), "the new program, the release named, offers nothing")


def both_programs_are_the_release(road, what):
    check(read(road.program) == road.vendor.program, what + ": the program file is the signed release")
    check(wait_for(lambda: read(road.cli) == road.vendor.partner, 30),
          what + ": orlapen-cli.exe is the release's command-line program")
    check(road.cli_version() == "orlapen-cli " + NEW_TAG, what + ": orlapen-cli.exe --version names %s (says %s)"
          % (NEW_TAG, road.cli_version()))
    check(wait_for(lambda: road.display_version() == NEW_TAG, 30),
          what + ": the uninstall entry's DisplayVersion is %s (is %s)" % (NEW_TAG, road.display_version()))
    check(wait_for(lambda: not road.leftovers(), 30), what + ": nothing left beside the programs (%s)"
          % road.leftovers())


def installed_copy_updates_both_programs(road):
    main = updated_through_the_dialog(road)
    if not main:
        return
    status = exit_status(road.process, SECONDS)
    check(status == 0, "the old program ends after OK (status %s)" % status)
    check(find_other_window(road.display, MAIN_TITLE, [main], SECONDS), "the new program opens its main window")
    both_programs_are_the_release(road, "after the update")


def second_program_refused_keeps_both(road):
    main = updated_through_the_dialog(road)
    if not main or not refused_with_the_failure_box(road, main):
        return
    check(read(road.cli) == road.installed_cli, "orlapen-cli.exe is as the setup installed it")
    check(not road.leftovers(), "nothing left beside the programs (%s)" % road.leftovers())
    check(road.display_version() == INSTALLED_TAG.decode(), "the uninstall entry still names the installed tag")
    road.close(main, "after a refused release")


def crash_between_the_programs(road):
    if not updated_through_the_dialog(road, env=END_BETWEEN_SWAPS):
        return
    status = exit_status(road.process, SECONDS)
    check(status == ENDED_BY_THE_SEAM, "the program ends between the two swaps (status %s)" % status)
    check(read(road.program) == road.vendor.program, "the new program is in place")
    check(read(road.cli) == road.installed_cli and road.leftovers() == ["orlapen-cli.exe.tmp", "orlapen.exe.old"],
          "the command-line program is not swapped yet (%s beside it)" % road.leftovers())

    road.start()
    main = find_window(road.display, MAIN_TITLE, SECONDS)
    if not check(main, "the new program starts: its main window appears"):
        return
    both_programs_are_the_release(road, "after the next start")
    time.sleep(STAYS_SECONDS)
    check(not find_window(road.display, UPDATE_TITLE, 0), "the new program, the release named, offers nothing")
    road.close(main, "the next start")


def tampered_release_is_refused(road):
    main = updated_through_the_dialog(road)
    if not main or not refused_with_the_failure_box(road, main):
        return
    road.close(main, "after a refused release")


def other_processor_release_is_refused(road):
    d = road.display
    main = updated_through_the_dialog(road)
    if not main:
        return
    box = find_other_window(d, FAILURE_TITLE, [main], SECONDS)
    if not check(box, "the failure box appears"):
        return
    check(OTHER_PROCESSOR_LINE in road.pane(), "while the box shows, the pane says why: " + OTHER_PROCESSOR_LINE)
    check(key_until_gone(d, box, "Return"), "Enter in the failure box closes it")
    road.stays_open(main, "after the failure box")
    pane = road.pane()
    if not check(OTHER_PROCESSOR_LINE in pane, "the line stays in the pane after the box"):
        print(pane)
    road.left_as_it_was(refused=True)
    road.close(main, "after a release for another processor")

    # The program as it was still starts, and leaves that release alone from now on.
    road.start()
    main = find_window(d, MAIN_TITLE, SECONDS)
    if not check(main, "the program starts again: its main window appears"):
        return
    said = wait_for(lambda: REFUSED_BEFORE_LINE in road.pane(), SECONDS, step=0.2)
    check(said, "the next start says the release was refused before")
    time.sleep(STAYS_SECONDS)
    check(not find_window(d, UPDATE_TITLE, 0), "the next start offers nothing")
    check(road.vendor.requests.count(PROGRAM) == 1, "the refused release is not downloaded again (asked for it %d times)"
          % road.vendor.requests.count(PROGRAM))
    check(read(road.program) == road.installed, "the program file is still as it was")
    road.close(main, "the next start")


def escape_cancels_a_stalled_download(road):
    d = road.display
    road.vendor.stall_download = True
    road.start()
    main = find_window(d, MAIN_TITLE, SECONDS)
    if not check(main, "the main window appears"):
        return
    dialog = road.update_dialog_over(main)
    if not dialog:
        return
    check(road.vendor.download_stalled.wait(SECONDS), "the download begins and stalls")
    check(key_until_gone(d, dialog, "Escape"), "Escape closes the update dialog")
    road.stays_open(main, "after Escape")
    road.left_as_it_was()
    road.close(main, "after a cancelled download")


def closing_while_the_vendor_is_silent(road):
    d = road.display
    road.warm_start()
    road.vendor.silent = True
    road.start()
    main = find_window(d, MAIN_TITLE, SECONDS, step=0.05)
    up = road.since_start()
    print("silent vendor: main window up %.2f s after start" % up, flush=True)
    if not check(main, "with a silent vendor the main window opens"):
        return
    check(up < MANIFEST_LIMIT, "the main window does not wait for the vendor (%.2f s)" % up)
    check(wait_for(lambda: road.vendor.requests.count(MANIFEST) == 2, MANIFEST_LIMIT, step=0.05),
          "the program asked the vendor, which keeps it waiting")
    closing = time.monotonic()
    press(d, main, "alt+F4")
    status = exit_status(road.process, SECONDS)
    ended = time.monotonic()
    print("silent vendor: closed %.2f s after start; ended %.2f s after the close, %.2f s after start"
          % (closing - road.begun, ended - closing, ended - road.begun), flush=True)
    check(status == 0, "Alt+F4 ends the program with status 0 (got %s)" % status)
    check(ended - road.begun < MANIFEST_LIMIT,
          "the program ended before the manifest's time limit ran out (%.2f s after start)" % (ended - road.begun))
    check(read(road.program) == road.installed, "the program file is as it was")
    check(not os.path.exists(road.program + ".tmp"), "no download is left")


def watch_run(road, until):
    """Waits for the run's summary in the run log and, when `until` (seconds after the start) is
    later, on until then, watching for the update dialog all along. (An update dialog seen while
    the summary is not in the log yet (read again once the dialog shows), whether the summary came.)"""
    while True:
        log = road.wine.run_log()
        if SUMMARY in log and road.since_start() >= until:
            return None, True
        dialog = find_window(road.display, UPDATE_TITLE, 0)
        if dialog and SUMMARY not in road.wine.run_log():
            return dialog, False
        if road.since_start() > until + RUN_SECONDS or road.process.poll() is not None:
            return None, SUMMARY in log
        time.sleep(0.1)


def offer_during_a_run_waits(road):
    d = road.display
    vendor = road.vendor
    road.warm_start()
    vendor.stall_download = True
    vendor.hold_manifest = True
    road.start()
    main = find_window(d, MAIN_TITLE, SECONDS, step=0.05)
    if not check(main, "the main window appears"):
        return
    print("run during the check: main window up %.2f s after start" % road.since_start(), flush=True)
    type_and_enter(d, main, "demo", "demo123")
    entered = road.since_start()
    run_begun = wait_for(lambda: RUN_BEGUN in road.wine.run_log(), RUN_SECONDS, step=0.05)
    began = road.since_start()
    print("run during the check: Enter %.2f s, the run log's first line %.2f s after start" % (entered, began),
          flush=True)
    if not check(run_begun, "Enter in the password field starts a run"):
        return
    check(vendor.manifest_held.is_set(), "the manifest request is held")
    vendor.manifest_let_go.set()
    answered = vendor.manifest_answered.wait(MANIFEST_LIMIT)
    answered_at = (vendor.manifest_answered_at - road.begun) if answered else None
    print("run during the check: the vendor named %s %s s after start"
          % (NEW_TAG, "%.2f" % answered_at if answered else "never"), flush=True)
    if not check(answered and answered_at < MANIFEST_LIMIT,
                 "the vendor answered within the manifest's time limit (else the program no longer listens)"):
        return
    check(SUMMARY not in road.wine.run_log(), "the answer came while the run was going")
    seen, ended = watch_run(road, 0)
    summary_at = road.since_start()
    print("run during the check: summary %.2f s after start" % summary_at, flush=True)
    check(not seen, "no update dialog while the run goes on")
    if not check(ended, "the run studies to its summary"):
        print(road.wine.run_log())
        return
    dialog = road.update_dialog_over(main)
    if not dialog:
        return
    print("run during the check: the update dialog %.2f s after the summary was seen"
          % (road.since_start() - summary_at), flush=True)
    check(key_until_gone(d, dialog, "Escape"), "Escape closes the update dialog")
    road.stays_open(main, "after Escape")
    road.left_as_it_was()
    road.close(main, "after the run and the offer")


def run_during_a_silent_check(road):
    d = road.display
    road.warm_start()
    road.vendor.silent = True
    road.start()
    main = find_window(d, MAIN_TITLE, SECONDS, step=0.05)
    if not check(main, "the main window appears"):
        return
    print("silent check: main window up %.2f s after start" % road.since_start(), flush=True)
    type_and_enter(d, main, "demo", "demo123")
    entered = road.since_start()
    run_begun = wait_for(lambda: RUN_BEGUN in road.wine.run_log(), RUN_SECONDS, step=0.05)
    began = road.since_start()
    print("silent check: Enter %.2f s, the run log's first line %.2f s after start" % (entered, began), flush=True)
    if not check(run_begun, "Enter in the password field starts a run"):
        return
    check(began < MANIFEST_LIMIT, "the run began while the check still waited (%.2f s)" % began)
    check(road.vendor.requests.count(MANIFEST) == 2, "the program asked the vendor, which keeps it waiting")
    # Past the time limit too, with a margin, when the run is shorter than that.
    seen, ended = watch_run(road, MANIFEST_LIMIT + STAYS_SECONDS)
    print("silent check: the run's summary %.2f s after start" % road.since_start(), flush=True)
    check(not seen, "no update dialog during the run or after the check gave up")
    log = road.wine.run_log()
    if not check(ended and RUN_SIGNED_IN in log, "the run signs in and studies to its summary"):
        print(log)
        return
    # The title shows the run's progress until the run has ended, just after the summary.
    check(wait_for(lambda: main in visible_windows(d, MAIN_TITLE), 10),
          "the main window is open, with its idle title again")
    road.close(main, "after the run")
    check(read(road.program) == road.installed, "the program file is as it was")
    check(not os.path.exists(road.program + ".tmp"), "no download is left")


CASES = {
    "update_installs_the_signed_release":
        lambda options: run_case(options, update_installs_the_signed_release, signed=True),
    "tampered_release_is_refused":
        lambda options: run_case(options, tampered_release_is_refused, signed=True, tamper=True),
    "other_processor_release_is_refused":
        lambda options: run_case(options, other_processor_release_is_refused, other_processor=True),
    "escape_cancels_a_stalled_download": lambda options: run_case(options, escape_cancels_a_stalled_download),
    "closing_while_the_vendor_is_silent": lambda options: run_case(options, closing_while_the_vendor_is_silent),
    "offer_during_a_run_waits": lambda options: run_case(options, offer_during_a_run_waits, site=True),
    "run_during_a_silent_check": lambda options: run_case(options, run_during_a_silent_check, site=True),
    "installed_copy_updates_both_programs":
        lambda options: run_case(options, installed_copy_updates_both_programs, signed=True, installed=True),
    "second_program_refused_keeps_both":
        lambda options: run_case(options, second_program_refused_keeps_both, signed=True, installed=True,
                                 partner_tag="v20991230"),
    "crash_between_the_programs":
        lambda options: run_case(options, crash_between_the_programs, signed=True, installed=True),
}
INSTALLED_CASES = ("installed_copy_updates_both_programs", "second_program_refused_keeps_both",
                   "crash_between_the_programs")


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--sign", required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--other-program", help="a Windows program for the other processor")
    parser.add_argument("--reader", help="window_reader.exe, to read the main window's pane")
    parser.add_argument("--cli", help="the command-line program the setup installs beside the program")
    parser.add_argument("--make-setup", help="make-setup.sh of the build")
    options = parser.parse_args()
    if options.case in INSTALLED_CASES and not (options.cli and options.make_setup):
        parser.error("%s needs --cli and --make-setup" % options.case)
    if options.case == "other_processor_release_is_refused" and not (options.other_program and options.reader):
        parser.error("%s needs --other-program and --reader" % options.case)
    global SYSTEM, MANIFEST, PROGRAM, OTHER_PROCESSOR_LINE
    SYSTEM = "windows" if pe_machine(options.program) == 0x8664 else "windows-x86"
    MANIFEST, PROGRAM = ADDRESSES[SYSTEM]
    OTHER_PROCESSOR_LINE = OTHER_PROCESSOR_LINES[SYSTEM]
    CASES[options.case](options)
    finish()


if __name__ == "__main__":
    main()
