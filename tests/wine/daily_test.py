#!/usr/bin/python3
"""Daily unattended runs of the Windows programs under Wine, used the user's way, as one story in
one fresh prefix (Windows 10, a Chinese system): the programs are copied into a folder with a space
and Chinese in its name, and study the Linux build's simulated site on the loopback port they were
built for. Keys and clicks are real X input (xdotool), which Wine turns into Windows input.

 1. In the main window the user types the account and the password, clicks "每天自动学习" and the
    start button: the run studies, and once it has signed in the account's task is in the Task
    Scheduler's root folder as "Orlapen SID demo" (Wine's task file under the prefix) and
    orlapen-cli --schedules lists it at 08:00.
 2. The task's action, run by hand as the Task Scheduler would (Wine's keeps no action and fires no
    trigger): `start /wait orlapen.exe --unattended demo`. It studies the demo account to 100 % with
    the password the window stored; no console window (a window of conhost's class) appears at
    any moment, its icon is in the notification area while it studies, a balloon shows the
    outcome at the end, and it ends with status 0; orlapen-cli --schedules then shows its next
    start and what that last daily run did. As a yardstick, the command-line program started the
    same way does open a console window.
 3. The window opened again begins its pane with what the daily run did. One run per account:
    while the window studies the account, a daily run of it refuses (status
    5, a line in the run log); once the window's process is killed, the next daily run studies.
 4. The session ends during a daily run, by log-off and by shutdown as the Start menu asks for
    them (ExitWindowsEx, from tests/wine/StopSender.cpp): the run stops, says so in the run log,
    and leaves no cookie file.
 5. An account without a stored password: status 1, the run log says so, and a balloon.
 6. A run an earlier release left in the folder \\Orlapen (named by the account alone) at 07:45:
    the window opened again moves it, shows the box ticked with 07:45 (read from the controls by
    window_reader), and the folder is gone; unticking the box removes the task.
 7. The same box with a Task Scheduler that takes 2 s to answer each call (the loopback program's
    ORLAPEN_TEST_SCHEDULE_DELAY_MS): the box ticked while the lookup of the remembered account is
    still pending stays ticked once it answers, and Start makes the daily run (the task appears);
    a bad time (25:00) gives the "提示" box and no run.

Usage: daily_test.py --site SITESIM --port N --program ORLAPEN.exe --cli ORLAPEN-CLI.exe
                     --stop-sender STOP_SENDER.exe --probe SCHEDULE_PROBE.exe --reader WINDOW_READER.exe
                     --wine-run WINE_RUN
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import time

from demo_test import Site
from wine_session import (START_BUTTON, Desktop, balloons, check, click_in_dialog, find_window, finish, press,
                          wait_for, xdotool)

TITLE = "Orlapen"
SUMMARY = "学习结束"
DONE = "未完成 0 门"
STUDYING = "正在学习"
STOPPED = "学习已停止"
# The centre of the "每天自动学习" box's square in the main dialog, in dialog units (its template),
# and of the time field beside it.
DAILY_BOX = (39 + 8, 59 + 10 / 2)
DAILY_TIME = (105 + 34 / 2, 57 + 14 / 2)
DAILY_LABEL = "每天自动学习"
PROMPT = "提示"

WINDOW_SECONDS = 120
RUN_SECONDS = 180


class Story:
    def __init__(self, options):
        self.options = options
        self.desktop = Desktop(options.wine_run, "win10", chinese=True)
        self.display, self.wine = self.desktop.display.name, self.desktop.wine
        self.site = None
        self.window_program = None
        folder = os.path.join(self.wine.prefix, "drive_c", "学习 程序")
        os.makedirs(folder)
        # The daily run starts orlapen.exe beside the program that set it up.
        self.exe = os.path.join(folder, "orlapen.exe")
        self.cli = os.path.join(folder, "orlapen-cli.exe")
        shutil.copy(options.program, self.exe)
        shutil.copy(options.cli, self.cli)
        self.windows_exe = "C:\\学习 程序\\orlapen.exe"

    def start_site(self, *args):
        self.stop_site()
        self.site = Site(self.options.site, self.options.port, list(args))

    def stop_site(self):
        if self.site:
            self.site.stop()
            self.site = None

    def close(self):
        if self.window_program is not None and self.window_program.poll() is None:
            self.window_program.kill()
        self.stop_site()
        self.desktop.close()

    # ---- the main window --------------------------------------------------------------------
    def open_window(self, schedule_delay_ms=None):
        if schedule_delay_ms is None:
            self.window_program = self.wine.start(self.exe)
        else:
            self.window_program = subprocess.Popen(
                ["bash", self.wine.wine_run, self.wine.prefix, self.exe], stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, text=True,
                env=dict(self.wine.env, ORLAPEN_TEST_SCHEDULE_DELAY_MS=str(schedule_delay_ms)))
        self.window = find_window(self.display, TITLE, WINDOW_SECONDS)
        return self.window

    def controls(self):
        """The main window's controls as window_reader reads them: (class, check, text) each."""
        status, out = self.wine.run(self.options.reader, TITLE, check=False)
        return [tuple(line.split("\t", 2)) for line in out.splitlines() if line.count("\t") >= 2] if status == 0 else []

    def daily_box(self):
        """The daily box's state ("0" unticked, "1" ticked) and the time field's text."""
        controls = self.controls()
        ticked = next((check for _, check, text in controls if text == DAILY_LABEL), None)
        time_text = next((text for kind, _, text in controls
                          if kind.lower() == "edit" and len(text) == 5 and text[2] == ":"), None)
        return ticked, time_text

    def click(self, at):
        click_in_dialog(self.display, self.window, at)

    def close_window(self):
        press(self.display, self.window, "alt+F4")
        try:
            return self.window_program.wait(60)
        except subprocess.TimeoutExpired:
            return None

    # ---- the Task Scheduler's side ------------------------------------------------------------
    def tasks(self):
        return os.path.join(self.wine.prefix, "drive_c", "windows", "system32", "tasks")

    def task_file(self):
        """The file of the user's task of the demo account in the root folder; None without one."""
        if not os.path.isdir(self.tasks()):
            return None
        found = [name for name in os.listdir(self.tasks()) if name.startswith("Orlapen S-") and name.endswith(" demo")]
        return os.path.join(self.tasks(), found[0]) if found else None

    def has_task(self):
        return self.task_file() is not None

    def probe(self, *args):
        return self.wine.run(self.options.probe, *args, check=False)

    def schedules(self):
        status, out = self.wine.run(self.cli, "--schedules", check=False)
        return status, out

    def daily_run(self, account, *, watch=False, during=None):
        """The task's action as the Task Scheduler starts it: a new process on the desktop, with a
        console only if its program asks for one. Returns (status, console windows seen, icon seen
        before the end, balloon seen)."""
        before = set(self.wine.files_in("temp"))
        # Its output goes nowhere: a program of the prefix that the run starts (Wine's desktop with
        # the notification area, say) keeps what it inherits, and a pipe would stay open with it.
        program = subprocess.Popen(["bash", self.wine.wine_run, self.wine.prefix, "start", "/wait", self.windows_exe,
                                    "--unattended", account], env=self.wine.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        consoles, icon, balloon = set(), False, False
        summaries = self.wine.run_log().count(SUMMARY)
        while program.poll() is None:
            consoles |= set(console_windows(self.display))
            if watch:
                tray = find_window(self.display, "Wine System Tray", 0)
                if tray and self.wine.run_log().count(SUMMARY) == summaries:
                    icon = True
                if tray and balloons(self.display, tray):
                    balloon = True
            if during:
                during()
                during = None
            time.sleep(0.1)
        program.wait()
        self.leftover_cookies = set(self.wine.files_in("temp")) - before
        return program.returncode, consoles, icon, balloon


def console_windows(display):
    found = xdotool(display, "search", "--class", "conhost.exe")
    return found.stdout.split() if found.returncode == 0 else []


class Parts:
    """Prints how long each part of the story took, a figure to watch the Wine stage's time by."""

    def __init__(self):
        self.name, self.start = None, None

    def begin(self, name):
        self.end()
        self.name, self.start = name, time.monotonic()

    def end(self):
        if self.name:
            print("time: part %s took %.1f s" % (self.name, time.monotonic() - self.start), flush=True)
        self.name = None


def story(options):
    s = Story(options)
    parts = Parts()
    try:
        # 1. The window sets the daily run up.
        parts.begin("1")
        s.start_site()
        if not check(s.open_window(), "the main dialog appears"):
            return
        xdotool(s.display, "windowfocus", "--sync", s.window)
        xdotool(s.display, "type", "--delay", "40", "demo")
        xdotool(s.display, "key", "Tab")
        xdotool(s.display, "type", "--delay", "40", "demo123")
        s.click(DAILY_BOX)
        s.click(START_BUTTON)
        check(wait_for(lambda: SUMMARY in s.wine.run_log(), RUN_SECONDS, step=0.5), "the run studies to its summary")
        check(wait_for(s.has_task, 60), "the account's task is in the root folder as \"Orlapen SID demo\"")
        status, out = s.schedules()
        check(status == 0 and "demo\t每天 08:00" in out, "orlapen-cli --schedules lists it at 08:00 (%s: %r)"
              % (status, out))
        check(s.close_window() == 0, "Alt+F4 closes the window")

        # 2. The daily run, as the Task Scheduler starts it.

        parts.begin("2")
        log_before = s.wine.run_log()
        status, consoles, icon, balloon = s.daily_run("demo", watch=True)
        log = s.wine.run_log()[len(log_before):]
        check(status == 0, "the daily run ends with status 0 (got %s)" % status)
        check(DONE in log, "it studies the demo account to 100 % with the stored password")
        check(not consoles, "no console window appears (saw %s)" % consoles)
        check(icon, "its icon is in the notification area while it studies")
        check(balloon, "a balloon shows the outcome")
        check(not s.leftover_cookies, "no cookie file is left")
        status, out = s.schedules()
        check(status == 0 and re.search(r"demo\t每天 08:00\t下次 [^\t]+\t上次 \d+月\d+日 \d\d:\d\d：\d+ 门课程已全部完成", out),
              "orlapen-cli --schedules shows the next start and what the last daily run did (%r)" % out)
        # The yardstick: a console program started the same way gets a console window. It waits at
        # its password prompt, so that its window stays until it is looked for.
        cli = s.wine.start("start", "C:\\学习 程序\\orlapen-cli.exe", "--no-keyring", "nobody")
        check(wait_for(lambda: console_windows(s.display), 30), "the command-line program, so started, opens one")
        for program in ("orlapen-cli.exe", "conhost.exe"):
            subprocess.run(["bash", options.wine_run, s.wine.prefix, "taskkill", "/f", "/im", program],
                           env=s.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        cli.communicate(timeout=60)  # its pipes stay open until the program they went to is gone

        # 3. One run per account.

        parts.begin("3")
        s.start_site("--percent-per-pass", "5")
        if not check(s.open_window(), "the main dialog appears again"):
            return
        check(wait_for(lambda: any("自动学习 demo：" in text and "门课程已全部完成" in text for _, _, text in s.controls()), 30),
              "the window opens with what the daily run did in its pane")
        s.click(START_BUTTON)  # the account and its stored password are filled in
        check(wait_for(lambda: s.wine.run_log().count(STUDYING) > log.count(STUDYING) + log_before.count(STUDYING),
                       RUN_SECONDS, step=0.25), "the window's run studies")
        status, _, _, _ = s.daily_run("demo")
        check(status == 5, "a daily run of the account studying in the window refuses (status %s)" % status)
        check("账号 demo 正在另一个 Orlapen 程序中学习，本次未开始" in s.wine.run_log(), "and says so in the run log")
        os.kill(s.window_program.pid, signal.SIGKILL)
        s.window_program.wait()
        subprocess.run(["bash", options.wine_run, s.wine.prefix, "taskkill", "/f", "/im", "orlapen.exe"],
                       env=s.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        s.start_site()
        count = s.wine.run_log().count(DONE)
        status, _, _, _ = s.daily_run("demo")
        check(status == 0 and s.wine.run_log().count(DONE) == count + 1,
              "once the window's process is killed, the next daily run studies (status %s)" % status)

        # 4. The session ends during a daily run.

        parts.begin("4")
        for how in ("logoff", "shutdown"):
            s.start_site("--percent-per-pass", "5")
            stopped = s.wine.run_log().count(STOPPED)
            started = s.wine.run_log().count(STUDYING)
            sent = []

            def end_session():
                if wait_for(lambda: s.wine.run_log().count(STUDYING) > started, RUN_SECONDS, step=0.25):
                    sent.append(s.wine.run(options.stop_sender, "orlapen.exe", how, check=False))
            s.daily_run("demo", during=end_session)
            check(sent and sent[0][0] == 0, "the %s ends the daily run (%s)" % (how, sent))
            check(s.wine.run_log().count(STOPPED) > stopped, "the run log says the %s stopped the run" % how)
            check(not s.leftover_cookies, "and no cookie file is left (%s)" % how)

        # 5. No stored password. The failure's icon stays until it is seen: the user, told by the
        # balloon, opens the window.

        parts.begin("5")
        s.start_site()
        told = []

        def open_the_window_once_told():
            tray = find_window(s.display, "Wine System Tray", RUN_SECONDS)
            told.append(bool(tray and wait_for(lambda: balloons(s.display, tray), 60)))
            s.open_window()
        status, consoles, _, balloon = s.daily_run("nobody", watch=True, during=open_the_window_once_told)
        check(status == 1, "an account without a stored password ends with status 1 (got %s)" % status)
        check("账号 nobody：没有保存的密码" in s.wine.run_log(), "the run log says why")
        check(balloon or any(told), "and so does a balloon")
        check(not consoles, "no console window appears")

        # 6. An earlier release's run is moved as the window opens, and shown; unticking removes it.

        parts.begin("6")
        check(s.close_window() == 0, "Alt+F4 closes the window opened in step 5")
        status, out = s.probe("remove", "demo")
        check(status == 0 and not s.has_task(), "the current run is removed by hand (%s %r)" % (status, out))
        status, out = s.probe("place", "\\Orlapen", "demo", "demo", "07:45", s.windows_exe)
        check(status == 0, "an earlier release's run at 07:45 is placed in \\Orlapen (%r)" % out)
        earlier = os.path.join(s.tasks(), "Orlapen")
        if not check(s.open_window(), "the main dialog appears once more"):
            return
        check(wait_for(lambda: s.daily_box() == ("1", "07:45"), 60),
              "the box shows the earlier run ticked at 07:45 (%s, %s)" % s.daily_box())
        check(s.has_task() and not os.path.exists(earlier), "it moved to the root folder and \\Orlapen is gone")
        s.click(DAILY_BOX)
        check(wait_for(lambda: not s.has_task(), 60), "unticking the box removes the task")
        status, out = s.schedules()
        check(status == 0 and "demo" not in out, "the listing has it no more (%r)" % out)
        check(s.close_window() == 0, "Alt+F4 closes the window")

        # 7. A slow Task Scheduler: the box ticked before the lookup answers stays ticked.

        parts.begin("7")
        s.start_site()
        if not check(s.open_window(schedule_delay_ms=2000), "the main dialog appears with a slow scheduler"):
            return
        # The remembered account is filled in at once; its lookup waits behind the move, 2 s each.
        check(wait_for(lambda: s.daily_box()[0] == "0", 30), "the box is there, unticked (%s, %s)" % s.daily_box())
        s.click(DAILY_BOX)
        check(s.daily_box()[0] == "1", "the box is ticked while the lookup is pending")
        time.sleep(6)  # the move's and the lookup's answers, 2 s each, have come
        check(s.daily_box()[0] == "1", "the box is still ticked once the lookup has answered (%s)" % s.daily_box()[0])
        summaries = s.wine.run_log().count(SUMMARY)
        s.click(START_BUTTON)
        check(wait_for(lambda: s.wine.run_log().count(SUMMARY) > summaries, RUN_SECONDS, step=0.5),
              "Start studies the account")
        check(wait_for(s.has_task, 60), "and makes the daily run: the task appears")
        check(s.daily_box()[0] == "1", "the box is still ticked")
        # A bad time: the prompt, and no run.
        studying = s.wine.run_log().count(STUDYING)
        s.click(DAILY_TIME)
        xdotool(s.display, "key", "End", *["BackSpace"] * 8)
        xdotool(s.display, "type", "--delay", "40", "25:00")
        s.click(START_BUTTON)
        prompt = find_window(s.display, PROMPT, 60)
        check(prompt, "a bad time (25:00) gives the \"提示\" box")
        if prompt:
            press(s.display, prompt, "Return")
        check(wait_for(lambda: not find_window(s.display, PROMPT, 0), 30), "the box closes")
        check(s.wine.run_log().count(STUDYING) == studying, "and no run started")
        check(s.close_window() == 0, "Alt+F4 closes the window")
        parts.end()
    finally:
        s.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--stop-sender", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--reader", required=True)
    parser.add_argument("--wine-run", required=True)
    story(parser.parse_args())
    finish()


if __name__ == "__main__":
    main()
