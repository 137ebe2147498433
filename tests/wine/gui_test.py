#!/usr/bin/python3
"""The Windows desktop program under Wine on a virtual display of its own, used the user's way.

Each case makes a fresh Wine prefix set to one Windows version, starts the Linux build's simulated
site on the loopback port the program was built for (orlapen-loopback.exe), copies the program
into a folder with a space and Chinese in its name and starts it there. The keys are real X key
events and the click a real X button press (xdotool), which Wine turns into Windows input.

  studies_the_demo_win7 (a Chinese system: code page 936), studies_the_demo_win10 (an English one)
      the main dialog appears; the account and the password are typed, the start button clicked;
      the run studies the demo account to the end (the run log under %LOCALAPPDATA%\\Orlapen\\logs
      has every line the Linux command-line program prints for the same run); Alt+F4 ends the
      program with status 0, and the run's cookie file is gone.
  unwatched_run_is_announced
      while a run studies, the user works in another program (Notepad, activated); at the end of
      the run the program puts its icon in the notification area and shows the balloon with its
      summary there (Wine draws both: the "Wine System Tray" window and a balloon window).
  logoff_during_a_run
      Wine ends the session (wineboot --end-session: WM_QUERYENDSESSION, then WM_ENDSESSION) while
      a run studies: the program stops the run, logs that, deletes the cookie file and ends.

Usage: gui_test.py CASE --site SITESIM --linux CLI --port N --program PROGRAM.exe --wine-run WINE_RUN
       gui_test.py --list
       gui_test.py screenshot --output PNG (and the options above): the README's picture
Needs Xvfb and xdotool. Waits are for events (a window, a line, an exit), each with a generous bound.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from demo_test import Site, linux_env
from wine_session import (START_BUTTON, Desktop, balloons, check, click_in_dialog, find_window, finish, press,
                          wait_for, xdotool)

TITLE = "Orlapen"
SUMMARY = "学习结束"
STUDYING = "正在学习"
STOPPED = "学习已停止"
TIMESTAMP = re.compile(r"^\[\d\d:\d\d:\d\d\] ")

WINDOW_SECONDS = 120  # a fresh prefix's first window builds font caches
RUN_SECONDS = 180
EXIT_SECONDS = 60

def linux_lines(options, site_args):
    """What the Linux command-line program prints for the demo account on a fresh site."""
    site = Site(options.site, options.port, list(site_args))
    home = tempfile.mkdtemp(prefix="orlapen-gui-linux-")
    try:
        out = subprocess.run([options.linux, "demo"], input="demo123\n", env=linux_env(home),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=RUN_SECONDS)
        return [TIMESTAMP.sub("", line) for line in out.stdout.splitlines()]
    finally:
        site.stop()
        shutil.rmtree(home, ignore_errors=True)


def log_lines(text):
    """The run log's lines of the last run, without its heading and timestamps."""
    runs = text.split("\n=== ")
    return [TIMESTAMP.sub("", line) for line in runs[-1].splitlines()[1:] if line]


class Session:
    """Display, prefix, site and the program started from a folder named in Chinese."""

    def __init__(self, options, version, site_args=(), chinese=False):
        self.desktop = Desktop(options.wine_run, version, chinese)
        self.display, self.wine = self.desktop.display, self.desktop.wine
        self.site = None
        self.program = None
        try:
            folder = os.path.join(self.wine.prefix, "drive_c", "学习 程序")
            os.makedirs(folder)
            self.exe = os.path.join(folder, "orlapen.exe")
            shutil.copy(options.program, self.exe)
            self.site = Site(options.site, options.port, list(site_args))
        except BaseException:
            self.close()
            raise

    def start(self):
        self.program = self.wine.start(self.exe)
        self.window = find_window(self.display.name, TITLE, WINDOW_SECONDS)
        return self.window

    def type_account_and_click_start(self, account, password):
        d = self.display.name
        xdotool(d, "windowfocus", "--sync", self.window)
        # A fresh profile remembers no account: the account field has the focus.
        xdotool(d, "type", "--delay", "40", account)
        xdotool(d, "key", "Tab")
        xdotool(d, "type", "--delay", "40", password)
        click_in_dialog(d, self.window, START_BUTTON)

    def wait_exit(self, seconds):
        try:
            return self.program.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def report(self):
        if self.program is None or self.program.poll() is None:
            return ""
        out, err = self.program.communicate()
        return "program output:\n%s%s" % (out, err)

    def screenshot(self, name):
        """Keeps a picture of the display for a failed check (ImageMagick's import, if present)."""
        if shutil.which("import"):
            path = os.path.join(tempfile.gettempdir(), "orlapen-gui-%s.png" % name)
            subprocess.run(["import", "-display", self.display.name, "-window", "root", path],
                           stderr=subprocess.DEVNULL, timeout=30)
            print("     screenshot: " + path)

    def close(self):
        if self.program is not None and self.program.poll() is None:
            self.program.kill()
        if self.site:
            self.site.stop()
        self.desktop.close()


def studies_the_demo(options, version, chinese):
    expected = linux_lines(options, [])
    session = Session(options, version, chinese=chinese)
    try:
        if not check(session.start(), "the main dialog appears (%s)" % version):
            print(session.report())
            return
        session.type_account_and_click_start("demo", "demo123")
        ended = wait_for(lambda: SUMMARY in session.wine.run_log(), RUN_SECONDS, step=0.5)
        if not check(ended, "the click starts a run that studies to its summary"):
            session.screenshot("studies-" + version)
            print(session.wine.run_log())
            return
        during = session.wine.files_in("temp")
        lines = log_lines(session.wine.run_log())
        check(lines == expected, "the run log has the lines of the Linux program's run (%d lines)" % len(expected))
        if lines != expected:
            print("     Linux:\n       " + "\n       ".join(expected))
            print("     Windows run log:\n       " + "\n       ".join(lines))
        # Alt+F4 is the close box's key; the dialog ends and with it the program.
        press(session.display.name, session.window, "alt+F4")
        status = session.wait_exit(EXIT_SECONDS)
        check(status == 0, "Alt+F4 ends the program with status 0 (got %s)" % status)
        check(not session.wine.files_in("temp"), "no cookie file is left (%s during the run)" % len(during))
    finally:
        session.close()


def logoff_during_a_run(options):
    # Slow passes, so that the session ends while the run studies.
    session = Session(options, "win10", ["--percent-per-pass", "5"])
    try:
        if not check(session.start(), "the main dialog appears"):
            print(session.report())
            return
        session.type_account_and_click_start("demo", "demo123")
        studying = wait_for(lambda: STUDYING in session.wine.run_log(), RUN_SECONDS, step=0.25)
        if not check(studying, "the run begins to study"):
            session.screenshot("logoff")
            return
        cookies = session.wine.files_in("temp")
        check(len(cookies) == 1, "the run keeps one cookie file (%s)" % sorted(cookies))
        session.wine.run("wineboot", "--end-session")
        status = session.wait_exit(EXIT_SECONDS)
        check(status is not None, "the program ends with the session (status %s)" % status)
        log = session.wine.run_log()
        check("（%s）" % STOPPED in log, "the run log says the course was cut short by the stop")
        if not check(not (session.wine.files_in("temp") & cookies), "the cookie file is deleted"):
            print(log)
            print(session.report())
    finally:
        session.close()


def unwatched_run_is_announced(options):
    session = Session(options, "win10")
    d = session.display.name
    try:
        if not check(session.start(), "the main dialog appears"):
            print(session.report())
            return
        session.type_account_and_click_start("demo", "demo123")
        check(wait_for(lambda: STUDYING in session.wine.run_log(), RUN_SECONDS, step=0.25), "the run begins")
        session.wine.start("notepad")
        notepad = find_window(d, "Untitled - Notepad", WINDOW_SECONDS)
        if not check(notepad, "Notepad opens"):
            return
        xdotool(d, "windowfocus", "--sync", notepad)
        check(not find_window(d, "Wine System Tray", 0), "no notification while the run studies")
        ended = wait_for(lambda: SUMMARY in session.wine.run_log(), RUN_SECONDS, step=0.5)
        if not check(ended, "the run studies to its summary"):
            return
        tray = find_window(d, "Wine System Tray", 60)
        check(tray, "the program's icon appears in the notification area")
        if not check(wait_for(lambda: balloons(d, tray), 60), "a balloon shows the notification"):
            session.screenshot("notice")
    finally:
        session.close()


CASES = {
    # A Chinese Windows 7, as many users have; an English Windows 10.
    "studies_the_demo_win7": lambda options: studies_the_demo(options, "win7", chinese=True),
    "studies_the_demo_win10": lambda options: studies_the_demo(options, "win10", chinese=False),
    "logoff_during_a_run": logoff_during_a_run,
    "unwatched_run_is_announced": unwatched_run_is_announced,
}


def screenshot(options):
    """The README's picture: the main dialog on Windows 10 in the middle of a demo run."""
    session = Session(options, "win10", chinese=True)
    try:
        # Wine draws the window's frame and caption itself, as Windows would, instead of leaving
        # them to a window manager (there is none on the virtual display).
        session.wine.run("reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed", "/t", "REG_SZ", "/d",
                         "N", "/f")
        if not check(session.start(), "the main dialog appears"):
            return
        session.type_account_and_click_start("demo", "demo123")
        check(wait_for(lambda: session.wine.run_log().count("当前进度") >= 3, RUN_SECONDS, step=0.25),
              "the run is under way")
        subprocess.run(["import", "-display", session.display.name, "-window", session.window, options.output],
                       check=True, timeout=60)
        print("wrote " + options.output)
    finally:
        session.close()


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + ["screenshot"])
    parser.add_argument("--output", default="docs/screenshot-windows.png", help="screenshot: where to write it")
    parser.add_argument("--site", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine-run", required=True)
    options = parser.parse_args()
    (screenshot if options.case == "screenshot" else CASES[options.case])(options)
    finish()


if __name__ == "__main__":
    main()
