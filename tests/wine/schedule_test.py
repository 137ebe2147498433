#!/usr/bin/python3
"""The daily study runs in Wine's Task Scheduler, each case in a fresh prefix of its own.

  api          Through platform/StudySchedule.h (schedule_probe.exe, tests/wine/ScheduleProbe.cpp):
               an account with Chinese in its name gets a daily run of a program in a folder with
               Chinese and a space; the task file Wine writes under the prefix
               (windows/system32/tasks/Orlapen/ACCOUNT) holds the run's settings and its time; the
               listing gives the account and the time back; the run moves to another time; an
               account whose name a task name cannot hold gets an escaped name; removing an unknown
               account says so and changes nothing; the folder goes with its last task.
  cli          orlapen-cli.exe --unschedule-all removes every daily run and the folder (status 0,
               one line); with the Task Scheduler's DLL switched off it says why on one line, ends
               with status 4 and leaves the runs as they were.
  uninstaller  The setup program installs orlapen.exe and orlapen-cli.exe (silent, as
               setup_test.py does); daily runs of the installed program are made; the silent
               uninstall removes them and the folder, through orlapen-cli.exe --unschedule-all.

What Wine 8 keeps of a task, and so what this can show: RegistrationInfo and most of Settings.
Its writer leaves the trigger, the principal (logon type, run level) and the action's command out
of the file, and it never fires a trigger; the definition's trigger, principal and action are
checked by task_definition_test, and the action's command line by study_schedule_win32_test,
which starts it. Each case prints what the file holds of those three.

Usage: schedule_test.py CASE --probe EXE --wine-run WINE_RUN [--cli EXE] [--program EXE --make-setup SH]
"""
import argparse
import os
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from wine_session import Desktop, check, finish, wait_for

NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
ACCOUNT = "张晓明"
PROGRAM = "C:\\Program Files\\某 文件夹\\orlapen.exe"


class Probe:
    def __init__(self, wine, exe):
        self.wine, self.exe = wine, exe

    def __call__(self, *args):
        """Runs the probe; its exit status and its lines (UTF-8)."""
        done = subprocess.run(["bash", self.wine.wine_run, self.wine.prefix, self.exe] + list(args),
                              env=self.wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=300)
        return done.returncode, done.stdout.decode("utf-8", "replace").splitlines()

    def listed(self):
        status, lines = self("list")
        check(status == 0 and lines[:1] == ["Done"], "the listing is done (%s %s)" % (status, lines))
        return [tuple(line.split("\t")) for line in lines[1:]]


def tasks_folder(wine):
    return os.path.join(wine.prefix, "drive_c", "windows", "system32", "tasks", "Orlapen")


def task_files(wine):
    folder = tasks_folder(wine)
    if not os.path.isdir(folder):
        return {}
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))}


def parse_task(data):
    """The task file as Wine wrote it (UTF-8 with a byte-order mark); None when it is no XML."""
    try:
        return ElementTree.fromstring(data.decode("utf-8-sig"))
    except (ElementTree.ParseError, UnicodeDecodeError) as error:
        check(False, "the task file is well-formed XML (%s)" % error)
        return None


def text(task, path):
    element = task.find(path, NS)
    return None if element is None else (element.text or "").strip()


def check_task_file(wine, name, time):
    data = task_files(wine).get(name)
    if not check(data is not None, "Wine's task file %s is in tasks/Orlapen" % name):
        return
    task = parse_task(data)
    if task is None:
        return
    for path, expected in (("t:Settings/t:StartWhenAvailable", "true"),
                           ("t:Settings/t:ExecutionTimeLimit", "PT6H"),
                           ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew"),
                           ("t:Settings/t:DisallowStartIfOnBatteries", "false"),
                           ("t:Settings/t:StopIfGoingOnBatteries", "false"),
                           ("t:Settings/t:Enabled", "true"),
                           ("t:RegistrationInfo/t:Source", "Orlapen"),
                           ("t:RegistrationInfo/t:Documentation", "orlapen-daily-study " + time)):
        found = text(task, path)
        check(found == expected, "the task file keeps %s = %s (found %r)" % (path.replace("t:", ""), expected, found))
    description = text(task, "t:RegistrationInfo/t:Description") or ""
    check(time in description, "its description gives the time: %s" % description)

    # What Wine's writer leaves out today; should a later Wine keep it, it is checked.
    start = text(task, "t:Triggers/t:CalendarTrigger/t:StartBoundary")
    if start is None:
        print("note: Wine kept no trigger (%s)" % ElementTree.tostring(task.find("t:Triggers", NS)).decode())
    else:
        check(start.endswith("T%s:00" % time), "the trigger starts at %s (%s)" % (time, start))
    logon = text(task, "t:Principals/t:Principal/t:LogonType")
    if logon is None:
        print("note: Wine kept no logon type or run level in the principal")
    else:
        check(logon == "InteractiveToken", "the task runs with the interactive token (%s)" % logon)
    command = text(task, "t:Actions/t:Exec/t:Command")
    if command is None:
        print("note: Wine kept no command in the action")
    else:
        check(command == '"%s"' % PROGRAM, "the action starts the program (%s)" % command)


def api_case(options):
    with Desktop(options.wine_run, "win10") as desktop:
        wine = desktop.wine
        probe = Probe(wine, options.probe)

        check(probe("list") == (0, ["Done"]), "a fresh prefix lists no daily run")
        status, lines = probe("schedule", ACCOUNT, "08:00", PROGRAM)
        check(status == 0 and lines == ["Done"], "scheduling %s at 08:00 is done (%s %s)" % (ACCOUNT, status, lines))
        check_task_file(wine, ACCOUNT, "08:00")
        check(probe.listed() == [(ACCOUNT, "08:00")], "the listing gives the account and 08:00 back")

        status, lines = probe("schedule", ACCOUNT, "21:30", PROGRAM)
        check(status == 0, "moving it to 21:30 is done (%s)" % lines)
        check(list(task_files(wine)) == [ACCOUNT], "still one task file")
        check_task_file(wine, ACCOUNT, "21:30")
        check(probe.listed() == [(ACCOUNT, "21:30")], "the listing gives 21:30 back")

        other = "R&D <组>/1"
        status, lines = probe("schedule", other, "06:05", PROGRAM)
        check(status == 0, "scheduling %r is done (%s)" % (other, lines))
        check(list(task_files(wine)) == sorted([ACCOUNT, "R&D %3C组%3E%2F1"]),
              "its task's name has what a name cannot hold escaped (%s)" % list(task_files(wine)))
        by_gbk = sorted([(ACCOUNT, "21:30"), (other, "06:05")], key=lambda run: run[0].encode("gbk"))
        check(probe.listed() == by_gbk, "the listing gives both, by account")

        before = task_files(wine)
        status, lines = probe("remove", "未知账号")
        check(status == 1 and lines == ["NotScheduled"], "removing an unknown account: NotScheduled (%s)" % lines)
        check(task_files(wine) == before, "and nothing changed")

        check(probe("remove", ACCOUNT) == (0, ["Done"]), "removing %s is done" % ACCOUNT)
        check(list(task_files(wine)) == ["R&D %3C组%3E%2F1"], "its task file is gone, the other's stays")
        check(probe("remove", other) == (0, ["Done"]), "removing the last one is done")
        check(not os.path.exists(tasks_folder(wine)), "the folder went with its last task")
        check(probe("list") == (0, ["Done"]), "nothing is listed")
        check(probe("remove", ACCOUNT) == (1, ["NotScheduled"]), "removing it again: NotScheduled")


def run_cli(wine, cli, dll_overrides=None):
    """orlapen-cli.exe --unschedule-all: its status, standard output and error (UTF-8)."""
    env = dict(wine.env)
    if dll_overrides:
        env["WINEDLLOVERRIDES"] = dll_overrides
    done = subprocess.run(["bash", wine.wine_run, wine.prefix, cli, "--unschedule-all"], env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    # Wine's own messages on its standard error start with a process id and "err:" or "fixme:".
    errors = [line for line in done.stderr.decode("utf-8", "replace").splitlines()
              if ":err:" not in line and ":fixme:" not in line]
    return done.returncode, done.stdout.decode("utf-8", "replace").splitlines(), errors


def cli_case(options):
    with Desktop(options.wine_run, "win10") as desktop:
        wine = desktop.wine
        probe = Probe(wine, options.probe)
        for account, time in ((ACCOUNT, "07:00"), ("demo", "19:00")):
            status, lines = probe("schedule", account, time, PROGRAM)
            check(status == 0, "a daily run for %s (%s)" % (account, lines))
        before = task_files(wine)

        # No Task Scheduler to talk to: its COM server's DLL switched off (with the prefix's usual
        # overrides kept).
        status, out, err = run_cli(wine, options.cli, "mscoree,mshtml,taskschd=")
        check(status == 4, "without the Task Scheduler --unschedule-all ends with status 4 (got %s)" % status)
        check(out == [] and len(err) == 1 and err[0].startswith("无法删除每天自动学习的计划：无法连接任务计划程序（")
              and err[0].endswith("）"), "and says why on one line (%s %s)" % (out, err))
        check(task_files(wine) == before, "the runs are as they were")

        status, out, err = run_cli(wine, options.cli)
        check(status == 0 and out == ["已删除所有每天自动学习的计划"] and err == [],
              "--unschedule-all removes them: status 0, one line (%s %s %s)" % (status, out, err))
        check(not os.path.exists(tasks_folder(wine)), "the runs and their folder are gone")
        check(probe("list") == (0, ["Done"]), "nothing is listed")
        status, out, _ = run_cli(wine, options.cli)
        check(status == 0 and out == ["已删除所有每天自动学习的计划"], "with nothing left it is done too (%s)" % status)


def uninstaller_case(options):
    with Desktop(options.wine_run, "win10") as desktop:
        wine, work = desktop.wine, desktop.work
        probe = Probe(wine, options.probe)
        setup = os.path.join(work, "setup.exe")
        subprocess.run(["sh", options.make_setup, options.program, options.cli, setup], check=True)
        status, _ = wine.run(setup, "/S", check=False)
        check(status == 0, "the silent install ends with status 0 (got %s)" % status)
        folder = wine.user_dir("AppData", "Local", "Programs", "Orlapen")
        check(os.path.isfile(os.path.join(folder, "orlapen-cli.exe")), "orlapen-cli.exe is installed")

        installed = "C:\\users\\%s\\AppData\\Local\\Programs\\Orlapen\\orlapen.exe" % os.path.basename(wine.user_dir())
        for account, time in ((ACCOUNT, "07:00"), ("demo", "19:00")):
            status, lines = probe("schedule", account, time, installed)
            check(status == 0, "a daily run of the installed program for %s (%s)" % (account, lines))
        check(sorted(task_files(wine)) == sorted([ACCOUNT, "demo"]), "their task files are there")

        status, _ = wine.run(os.path.join(folder, "uninstall.exe"), "/S", check=False)
        check(status == 0, "the silent uninstall ends with status 0 (got %s)" % status)
        # The uninstaller goes on from a copy of itself: its work is over once the folder is gone.
        check(wait_for(lambda: not os.path.exists(folder), 120), "the program's folder is gone")
        check(not os.path.exists(tasks_folder(wine)), "the daily runs and their folder are gone")
        check(probe("list") == (0, ["Done"]), "nothing is listed")


CASES = {"api": api_case, "cli": cli_case, "uninstaller": uninstaller_case}


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    for name in ("--probe", "--wine-run"):
        parser.add_argument(name, required=True)
    for name in ("--program", "--cli", "--make-setup"):
        parser.add_argument(name)
    options = parser.parse_args()
    CASES[options.case](options)
    finish()


if __name__ == "__main__":
    main()
