#!/usr/bin/python3
"""A failed daily run's icon stays in the notification area until its failure is seen: the Windows
desktop program under Wine, one story in one fresh prefix (Windows 10, a Chinese system), the
programs in a folder with a space and Chinese in its name, studying the Linux build's simulated site
on the loopback port they were built for. Clicks and keys are real X input (xdotool).

 1. The account's password is stored by `orlapen-cli --remember`, as a user does once.
 2. A daily run that studies to the end (the task's action started as the Task Scheduler does:
    `start /wait orlapen.exe --unattended ACCOUNT`): status 0, and its icon goes within 10 s of the
    run's end.
 3. The site changes the account's password. The next daily run is refused: the run is over and
    recorded, but a minute later its program is still there with its icon in the notification area.
 4. The next daily run of the account (the refused password is not sent again) takes over: the
    first program ends with status 1, and one icon of ours is in the notification area, not two.
 5. A click on that icon opens the main window, whose pane has the line saying what to do; the
    lingering program ends (status 1).
 6. Once more a failed run's icon stays; the user opens the main window from its program file: the
    icon goes and its program ends.

Usage: daily_notice_test.py --site SITESIM --port N --program ORLAPEN.exe --cli ORLAPEN-CLI.exe
                            --wine-run WINE_RUN
"""
import argparse
import os
import shutil
import subprocess
import time

from demo_test import Site
from wine_session import Desktop, check, click_in_dialog, find_window, finish, geometry, press, wait_for, xdotool

ACCOUNT = "zhangsan"
PASSWORD = "first-password"
TITLE = "Orlapen"
TRAY = "Wine System Tray"
REFUSED_BEFORE = "账号 %s：网站曾拒绝保存的密码" % ACCOUNT
WHAT_TO_DO = "自动学习 %s 未登录（网站拒绝了保存的密码）：请重新输入密码并开始学习" % ACCOUNT
# The centre of the main dialog's log pane, in dialog units (its template).
PANE = (7 + 245 / 2, 97 + 130 / 2)

WINDOW_SECONDS = 120
RUN_SECONDS = 180
# How long a failure's icon is watched to stay; a notification that goes on its own is gone sooner.
STAYS_SECONDS = 60


class Story:
    def __init__(self, options):
        self.options = options
        self.desktop = Desktop(options.wine_run, "win10", chinese=True)
        self.display, self.wine = self.desktop.display.name, self.desktop.wine
        self.site = None
        self.programs = []
        folder = os.path.join(self.wine.prefix, "drive_c", "学习 程序")
        os.makedirs(folder)
        self.exe = os.path.join(folder, "orlapen.exe")
        self.cli = os.path.join(folder, "orlapen-cli.exe")
        shutil.copy(options.program, self.exe)
        shutil.copy(options.cli, self.cli)
        self.windows_exe = "C:\\学习 程序\\orlapen.exe"

    def start_site(self, password):
        self.stop_site()
        self.site = Site(self.options.site, self.options.port, ["--percent-per-pass", "100",
                                                                 "--account", "%s:%s" % (ACCOUNT, password)])

    def stop_site(self):
        if self.site:
            self.site.stop()
            self.site = None

    def close(self):
        for program in self.programs:
            if program.poll() is None:
                program.kill()
        self.stop_site()
        self.desktop.close()

    def start(self, *args):
        program = self.wine.start(*args)
        self.programs.append(program)
        return program

    def records(self):
        """The lines of the daily runs' record: one more each time a daily run has ended its run."""
        for path in self.wine.files_in("logs"):
            if path.endswith("daily-runs.txt"):
                return open(path, encoding="utf-8", errors="replace").read().splitlines()
        return []

    def daily_run(self):
        """The task's action as the Task Scheduler starts it; returns the program once its run has
        ended and is recorded (None if that did not come)."""
        count = len(self.records())
        program = self.start("start", "/wait", self.windows_exe, "--unattended", ACCOUNT)
        if not wait_for(lambda: len(self.records()) > count, RUN_SECONDS, step=0.25):
            return None
        return program

    def tray(self):
        return find_window(self.display, TRAY, 0)

    def click_icon(self, tray):
        """A click on the first icon in Wine's notification area: a square at its left end."""
        x, y, _, height = geometry(self.display, tray)
        xdotool(self.display, "mousemove", "--sync", str(x + height // 2), str(y + height // 2))
        xdotool(self.display, "click", "1")

    def ends(self, program, seconds=30):
        """The program's status once it has ended within `seconds`; None while it goes on. (Its
        pipes may outlive it: the main window it starts has them too.)"""
        if not wait_for(lambda: program.poll() is not None, seconds, step=0.2):
            return None
        return program.returncode

    def pane_text(self, window):
        """What the main window's log pane holds, as a user copies it: a click into it, Ctrl+A,
        Ctrl+C; Wine hands the clipboard to X."""
        click_in_dialog(self.display, window, PANE)
        press(self.display, window, "ctrl+a")
        press(self.display, window, "ctrl+c")

        def copied():
            out = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=dict(os.environ, DISPLAY=self.display),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
            return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else ""
        return wait_for(copied, 10, step=0.5)

    def close_window(self, window, program):
        press(self.display, window, "alt+F4")
        return self.ends(program, 60)


def story(options):
    s = Story(options)
    try:
        # 1. The password is stored once.
        s.start_site(PASSWORD)
        stored = subprocess.run(["bash", options.wine_run, s.wine.prefix, s.cli, "--remember", ACCOUNT],
                                input=PASSWORD + "\n", env=s.wine.env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True, errors="replace", timeout=300)
        if not check(stored.returncode == 0, "orlapen-cli --remember signs in and stores the password (%s)"
                     % stored.returncode):
            return

        # 2. A run that needs nobody: its icon goes on its own.
        program = s.daily_run()
        if not check(program, "a daily run studies to its end"):
            return
        check(s.tray(), "its icon is in the notification area at the end")
        check(wait_for(lambda: not s.tray(), 10, step=0.2), "and is gone within 10 s of the run's end")
        check(s.ends(program) == 0, "the run's status is 0")

        # 3. The site refuses the stored password: the icon stays.
        s.start_site("second-password")
        first = s.daily_run()
        if not check(first, "a daily run with the refused password ends its run"):
            return
        check("refused" in s.records()[-1], "the record says the site refused it (%r)" % s.records()[-1])
        time.sleep(STAYS_SECONDS)
        check(first.poll() is None, "%d s later its program is still there" % STAYS_SECONDS)
        tray = s.tray()
        if not check(tray, "with its icon in the notification area"):
            return

        # 4. The next run of the account takes over.
        second = s.daily_run()
        if not check(second, "the next daily run ends its run"):
            return
        check(REFUSED_BEFORE in s.wine.run_log(), "without sending the refused password again")
        check(s.ends(first) == 1, "the first failed run's program ends with status 1")
        # Each program's icon goes with it: the second one's is the only one left.
        check(second.poll() is None, "the second one's program stays")

        # 5. A click on the icon opens the main window, which says what to do.
        tray = s.tray()
        if not check(tray, "its icon is in the notification area"):
            return
        s.click_icon(tray)
        window = find_window(s.display, TITLE, WINDOW_SECONDS)
        if not check(window, "a click on the icon opens the main window"):
            return
        check(s.ends(second) == 1, "the lingering program ends (status 1)")
        check(not s.tray(), "and its icon is gone")
        text = s.pane_text(window)
        check(WHAT_TO_DO in text, "the pane says what to do: %r" % text)
        # The window the click opened is a program of the prefix, not one of ours to end: wineserver
        # ends it with the rest should Alt+F4 fail.
        press(s.display, window, "alt+F4")
        check(wait_for(lambda: not find_window(s.display, TITLE, 0), 60), "Alt+F4 closes the window")

        # 6. Opening the window by itself also tells a failure's icon it has been seen.
        third = s.daily_run()
        if not check(third, "another failed daily run ends its run"):
            return
        check(wait_for(s.tray, 30), "its icon is in the notification area")
        window_program = s.start(s.exe)
        window = find_window(s.display, TITLE, WINDOW_SECONDS)
        if not check(window, "the user opens the main window"):
            return
        check(s.ends(third) == 1, "the failed run's program ends (status 1)")
        check(wait_for(lambda: not s.tray(), 10), "and its icon is gone")
        check(s.close_window(window, window_program) == 0, "Alt+F4 closes the window")
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--wine-run", required=True)
    started = time.monotonic()
    story(parser.parse_args())
    print("the story took %.0f s" % (time.monotonic() - started))
    finish()


if __name__ == "__main__":
    main()
