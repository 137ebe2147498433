#!/usr/bin/env python3
"""The Windows desktop program updating itself under Wine, from a loopback vendor, the user's way.

The program (orlapen-update-loopback.exe: the desktop program built for the loopback vendor and
trusting the test key) is copied into a folder with a space and Chinese in its name under the
user's %LOCALAPPDATA%\\Programs, as the setup program installs it. The next release is the same
file with its release tag raised to v20991231, signed as the release guide signs it: the update
signature with the test key, then the Windows code signature with a throwaway certificate
(code_signing.py); osslsigncode verify passes on it. The vendor serves it at
/download/windows/Orlapen.exe with the manifest /update/windows/Keswin.txt.

  update_installs_the_signed_release
      the update dialog appears; Enter (OK once the download is complete) ends the old program,
      the new file takes the program's place and starts, opens its main window, and deletes
      orlapen.exe.old, whose path it got in Chinese; no download is left behind
  tampered_release_is_refused
      one byte of the signed release changed (after both signatures): after OK the failure box; the
      program file stays as it was, no download is left, and the refused tag is recorded in
      %LOCALAPPDATA%\\Orlapen
  escape_cancels_a_stalled_download
      the vendor sends the first bytes of the release and no more: Escape in the update dialog ends
      the download and the program (status 0), which leaves its file as it was, no download beside
      it and no tag recorded (a cancelled download is not a refused release)
  silent_vendor_costs_the_time_limit
      the vendor accepts the manifest request and never answers: the main window opens once the
      manifest's time limit (5 s) has passed, a warm start before measuring (the figure is printed)

Usage: update_test.py CASE --program EXE --key SECRETFILE --sign ORLAPEN_SIGN --port N --wine-run WINE_RUN
"""
import argparse
import os
import shutil
import subprocess
import sys
import time

from code_signing import CodeSigner, sign_release
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vendor_server import Vendor  # noqa: E402
from wine_session import Desktop, check, find_window, finish, press, read, wait_for

INSTALLED_TAG = b"v20170506"
NEW_TAG = "v20991231"
MAIN_TITLE = "Orlapen"
UPDATE_TITLE = "自动更新"
SECONDS = 120


def next_release(options, work):
    """The program with its tag raised, with both signatures."""
    program = read(options.program)
    check(program.count(INSTALLED_TAG) >= 1, "the program holds its release tag")
    raised = os.path.join(work, "raised.exe")
    with open(raised, "wb") as file:
        file.write(program.replace(INSTALLED_TAG, NEW_TAG.encode()))
    return read(sign_release(options.sign, options.key, NEW_TAG, raised, work, CodeSigner(work)))


def press_return_until_exit(display, process, titles):
    """Enter in whichever of these dialogs shows, as a user who keeps pressing it, until the program
    ends; Enter does nothing while the download is under way."""
    deadline = time.monotonic() + SECONDS
    while time.monotonic() < deadline:
        for title in titles:
            window = find_window(display, title, 0)
            if window:
                press(display, window, "Return", sync=False)
        try:
            return process.wait(0.3)
        except subprocess.TimeoutExpired:
            pass
    return None


def run_case(options, road, tamper=False):
    with Desktop(options.wine_run, "win10") as desktop:
        wine, display, work = desktop.wine, desktop.display, desktop.work
        folder = wine.user_dir("AppData", "Local", "Programs", "Orlapen 学习")
        os.makedirs(folder)
        program = os.path.join(folder, "orlapen.exe")
        shutil.copy(options.program, program)
        installed = read(program)
        release = next_release(options, work)
        if tamper:
            middle = len(release) // 2
            release = release[:middle] + bytes([release[middle] ^ 0x55]) + release[middle + 1:]
        vendor = Vendor("windows", options.port, hold_seconds=SECONDS)
        vendor.manifest, vendor.program = NEW_TAG.encode(), release
        try:
            road(wine, display, vendor, program, installed, release, tamper)
        finally:
            vendor.stop()


def check_update(wine, display, vendor, program, installed, release, tamper):
    """What the user sees of the road, and what it leaves in the program's folder."""
    started = wine.start(program)
    check(find_window(display.name, UPDATE_TITLE, SECONDS), "the update dialog appears")
    # After a refused download, the failure box (captioned with the program's name) needs its OK
    # too; after a good one, the new program's main window must not get the key.
    titles = (UPDATE_TITLE, "orlapen") if tamper else (UPDATE_TITLE,)
    status = press_return_until_exit(display.name, started, titles)
    check(status == 0, "the old program ends after OK (status %s)" % status)
    check("/download/windows/Orlapen.exe" in vendor.requests, "the Windows program was downloaded")
    if tamper:
        check(read(program) == installed, "the program file is as it was")
        check(not os.path.exists(program + ".tmp"), "no download is left")
        check(not os.path.exists(program + ".old"), "nothing was moved aside")
        state = wine.user_dir("AppData", "Local", "Orlapen", "refused-releases")
        check(os.path.exists(state) and read(state) == (NEW_TAG + "\n").encode(),
              "the refused tag is recorded in %LOCALAPPDATA%\\Orlapen")
    else:
        check(find_window(display.name, MAIN_TITLE, SECONDS), "the new program opens its main window")
        check(read(program) == release, "the program file is the signed release")
        check(wait_for(lambda: not os.path.exists(program + ".old"), 30),
              "the new program deleted orlapen.exe.old (a path with Chinese in it)")
        check(not os.path.exists(program + ".tmp"), "no download is left")
        check(vendor.requests.count("/update/windows/Keswin.txt") == 2,
              "the new program asked the vendor once more and found nothing newer")


def escape_cancels(wine, display, vendor, program, installed, release, tamper):
    vendor.stall_download = True
    started = wine.start(program)
    dialog = find_window(display.name, UPDATE_TITLE, SECONDS)
    check(dialog, "the update dialog appears")
    check(vendor.download_stalled.wait(SECONDS), "the download begins and stalls")
    if dialog:
        press(display.name, dialog, "Escape")
    try:
        status = started.wait(SECONDS)
    except subprocess.TimeoutExpired:
        status = None
    check(status == 0, "Escape ends the download and the program (status %s)" % status)
    check(not find_window(display.name, MAIN_TITLE, 0), "no main window was opened")
    check(read(program) == installed, "the program file is as it was")
    check(not os.path.exists(program + ".tmp") and not os.path.exists(program + ".old"),
          "no download is left and nothing was moved aside")
    check(not os.path.exists(wine.user_dir("AppData", "Local", "Orlapen", "refused-releases")),
          "the cancelled release is not recorded as refused")


def silent_vendor(wine, display, vendor, program, installed, release, tamper):
    # A first start, with no release to offer, builds Wine's caches, so that the second one times
    # the update check rather than those.
    manifest, vendor.manifest = vendor.manifest, None
    started = wine.start(program)
    window = find_window(display.name, MAIN_TITLE, SECONDS)
    check(window, "without a manifest the main window opens")
    if window:
        press(display.name, window, "alt+F4")
    check(started.wait(SECONDS) == 0, "that start ends with status 0")

    vendor.manifest = manifest
    vendor.silent = True
    begun = time.monotonic()
    started = wine.start(program)
    window = find_window(display.name, MAIN_TITLE, SECONDS, step=0.05)
    seconds = time.monotonic() - begun
    print("silent vendor: main window up %.2f s after start" % seconds, flush=True)
    check(window and seconds < 15, "with a silent vendor the main window opens within seconds (%.2f s)" % seconds)
    check("/update/windows/Keswin.txt" in vendor.requests[1:], "the program did ask the vendor")
    if window:
        press(display.name, window, "alt+F4")
    check(started.wait(SECONDS) == 0, "the program ends with status 0")
    check(read(program) == installed, "the program file is as it was")


CASES = {
    "update_installs_the_signed_release": lambda options: run_case(options, check_update),
    "tampered_release_is_refused": lambda options: run_case(options, check_update, tamper=True),
    "escape_cancels_a_stalled_download": lambda options: run_case(options, escape_cancels),
    "silent_vendor_costs_the_time_limit": lambda options: run_case(options, silent_vendor),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--program", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--sign", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--wine-run", required=True)
    options = parser.parse_args()
    CASES[options.case](options)
    finish()


if __name__ == "__main__":
    main()
