#!/usr/bin/python3
"""The daily study runs in Wine's Task Scheduler, each case in a fresh prefix of its own.

  api          Through platform/StudySchedule.h (schedule_probe.exe, tests/wine/ScheduleProbe.cpp):
               an account with Chinese in its name gets a daily run of a program in a folder with
               Chinese and a space; the task file Wine writes under the prefix, in the scheduler's
               root folder (windows/system32/tasks/"Orlapen SID ACCOUNT"), holds the run's settings
               and its time; the listing gives the account and the time back; the run moves to
               another time; an account whose name a task name cannot hold gets an escaped name;
               removing an unknown account says so and changes nothing; no folder is ever made.
  cli          orlapen-cli.exe --unschedule-all removes every daily run (status 0, one line); with
               the Task Scheduler's DLL switched off it says why (a line for the move of earlier
               runs, one for the removal), ends with status 4 and leaves the runs as they were.
  others       orlapen-cli.exe in a folder named in Chinese ("C:\学习 程序\"), with a task of
               another Windows user (another SID) for the same account in the root folder and two
               tasks an earlier release left in \Orlapen (named by the account alone): --schedules
               moves the earlier ones with their times, the folder goes, and the other user's task
               is not listed; --unschedule-all removes ours and leaves the other user's. An earlier
               task that gives no time stays where it is, and each schedule command says so on one
               line of its standard error and goes on.
  uninstaller  The setup program installs orlapen.exe and orlapen-cli.exe (silent, as
               setup_test.py does); daily runs of the installed program are made, beside another
               user's task and a task an earlier release left in \Orlapen; the silent uninstall
               removes ours and the earlier one and its folder, through orlapen-cli.exe
               --unschedule-all, and leaves the other user's.

What Wine 8 keeps of a task, and so what this can show: RegistrationInfo and most of Settings.
Its writer leaves the trigger, the principal (logon type, run level) and the action's command out
of the file, and it never fires a trigger; the definition's trigger, principal and action are
checked by task_definition_test, and the action's command line by study_schedule_win32_test,
which starts it. Each case prints what the file holds of those three.

Usage: schedule_test.py CASE --probe EXE --wine-run WINE_RUN [--cli EXE] [--program EXE --make-setup SH]
"""
import argparse
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

from wine_session import Desktop, check, finish, wait_for

NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
ACCOUNT = "张晓明"
PROGRAM = "C:\\Program Files\\某 文件夹\\orlapen.exe"
# Another Windows user of the same PC (Wine's own user is S-1-5-21-0-0-0-1000).
OTHER_SID = "S-1-5-21-1111-2222-3333-1001"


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

    def sid(self):
        status, lines = self("sid")
        check(status == 0 and len(lines) == 2 and lines[1].startswith("S-1-"), "the user's SID (%s)" % lines)
        return lines[-1]

    def place(self, folder, name, account, time, program=PROGRAM):
        """Registers today's definition of the account's run as the task `name` in `folder`."""
        status, lines = self("place", folder, name, account, time, program)
        check(status == 0 and lines == ["Done"], "%s is placed in %s (%s)" % (name, folder, lines))

    def place_others(self, account, time):
        self.place("\\", "Orlapen %s %s" % (OTHER_SID, account), account, time)

    def place_earlier(self, account, time):
        self.place("\\Orlapen", account, account, time)


def tasks_root(wine):
    return os.path.join(wine.prefix, "drive_c", "windows", "system32", "tasks")


def tasks_folder(wine):
    """Where an earlier release kept the tasks."""
    return os.path.join(tasks_root(wine), "Orlapen")


def files_of(folder):
    if not os.path.isdir(folder):
        return {}
    return {name: open(os.path.join(folder, name), "rb").read() for name in sorted(os.listdir(folder))
            if os.path.isfile(os.path.join(folder, name))}


def task_files(wine, sid=None):
    """The task files of the root folder; with `sid`, those of that user's, by account."""
    files = files_of(tasks_root(wine))
    if sid is None:
        return files
    start = "Orlapen %s " % sid
    return {name[len(start):]: data for name, data in files.items() if name.startswith(start)}


def earlier_files(wine):
    return files_of(tasks_folder(wine))


def documented_time(data):
    """The time on the Documentation line of a task file Wine wrote; None without one."""
    task = parse_task(data)
    line = text(task, "t:RegistrationInfo/t:Documentation") if task is not None else None
    return line[len("orlapen-daily-study "):] if line and line.startswith("orlapen-daily-study ") else None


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


def check_task_file(wine, sid, account, time):
    data = task_files(wine, sid).get(account)
    if not check(data is not None, "Wine's task file \"Orlapen SID %s\" is in tasks" % account):
        return
    task = parse_task(data)
    if task is None:
        return
    for path, expected in (("t:Settings/t:StartWhenAvailable", "true"),
                           ("t:Settings/t:ExecutionTimeLimit", "PT6H"),
                           # (MultipleInstancesPolicy is not here: Wine 8 writes its own default,
                           # IgnoreNew, whatever it was given; task_definition_test checks ours.)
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
        sid = probe.sid()

        check(probe("list") == (0, ["Done"]), "a fresh prefix lists no daily run")
        status, lines = probe("schedule", ACCOUNT, "08:00", PROGRAM)
        check(status == 0 and lines == ["Done"], "scheduling %s at 08:00 is done (%s %s)" % (ACCOUNT, status, lines))
        check(list(task_files(wine)) == ["Orlapen %s %s" % (sid, ACCOUNT)],
              "its task is named by the user's SID and the account (%s)" % list(task_files(wine)))
        check_task_file(wine, sid, ACCOUNT, "08:00")
        check(probe.listed() == [(ACCOUNT, "08:00")], "the listing gives the account and 08:00 back")

        status, lines = probe("schedule", ACCOUNT, "21:30", PROGRAM)
        check(status == 0, "moving it to 21:30 is done (%s)" % lines)
        check(list(task_files(wine)) == ["Orlapen %s %s" % (sid, ACCOUNT)], "still one task file")
        check_task_file(wine, sid, ACCOUNT, "21:30")
        check(probe.listed() == [(ACCOUNT, "21:30")], "the listing gives 21:30 back")

        other = "R&D <组>/1"
        status, lines = probe("schedule", other, "06:05", PROGRAM)
        check(status == 0, "scheduling %r is done (%s)" % (other, lines))
        check(list(task_files(wine, sid)) == sorted([ACCOUNT, "R&D %3C组%3E%2F1"]),
              "its task's name has what a name cannot hold escaped (%s)" % list(task_files(wine)))
        by_gbk = sorted([(ACCOUNT, "21:30"), (other, "06:05")], key=lambda run: run[0].encode("gbk"))
        check(probe.listed() == by_gbk, "the listing gives both, by account")

        before = task_files(wine)
        status, lines = probe("remove", "未知账号")
        check(status == 1 and lines == ["NotScheduled"], "removing an unknown account: NotScheduled (%s)" % lines)
        check(task_files(wine) == before, "and nothing changed")

        check(probe("remove", ACCOUNT) == (0, ["Done"]), "removing %s is done" % ACCOUNT)
        check(list(task_files(wine, sid)) == ["R&D %3C组%3E%2F1"], "its task file is gone, the other's stays")
        check(probe("remove", other) == (0, ["Done"]), "removing the last one is done")
        check(task_files(wine) == {}, "no task file is left")
        check(not os.path.exists(tasks_folder(wine)), "no folder was ever made")
        check(probe("list") == (0, ["Done"]), "nothing is listed")
        check(probe("remove", ACCOUNT) == (1, ["NotScheduled"]), "removing it again: NotScheduled")


def run_cli(wine, cli, dll_overrides=None, args=("--unschedule-all",)):
    """orlapen-cli.exe with `args`: its status, standard output and error (UTF-8)."""
    env = dict(wine.env)
    if dll_overrides:
        env["WINEDLLOVERRIDES"] = dll_overrides
    done = subprocess.run(["bash", wine.wine_run, wine.prefix, cli] + list(args), env=env,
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
        status, out, err = run_cli(wine, options.cli, "winemenubuilder.exe=d;mscoree,mshtml,taskschd=")
        check(status == 4, "without the Task Scheduler --unschedule-all ends with status 4 (got %s)" % status)
        # One line from the move of earlier runs that comes first, one from the removal.
        check(out == [] and len(err) == 2 and err[0].startswith("未能迁移已有的每天自动学习：无法连接任务计划程序（")
              and err[1].startswith("无法删除每天自动学习的计划：无法连接任务计划程序（")
              and all(line.endswith("）") for line in err), "and says why, one line each (%s %s)" % (out, err))
        check(task_files(wine) == before, "the runs are as they were")

        status, out, err = run_cli(wine, options.cli)
        check(status == 0 and out == ["已删除所有每天自动学习的计划"] and err == [],
              "--unschedule-all removes them: status 0, one line (%s %s %s)" % (status, out, err))
        check(task_files(wine) == {}, "the runs are gone")
        check(probe("list") == (0, ["Done"]), "nothing is listed")
        status, out, _ = run_cli(wine, options.cli)
        check(status == 0 and out == ["已删除所有每天自动学习的计划"], "with nothing left it is done too (%s)" % status)


def others_case(options):
    with Desktop(options.wine_run, "win10") as desktop:
        wine = desktop.wine
        probe = Probe(wine, options.probe)
        sid = probe.sid()
        check(sid != OTHER_SID, "the other user is another")
        folder = os.path.join(wine.prefix, "drive_c", "学习 程序")
        os.makedirs(folder)
        shutil.copy(options.cli, os.path.join(folder, "orlapen-cli.exe"))
        cli = "C:\\学习 程序\\orlapen-cli.exe"

        probe.place_others(ACCOUNT, "06:00")
        probe.place_earlier(ACCOUNT, "07:15")
        probe.place_earlier("demo", "19:00")
        others = "Orlapen %s %s" % (OTHER_SID, ACCOUNT)
        other_task = task_files(wine)[others]

        status, out, err = run_cli(wine, cli, args=["--schedules"])
        by_gbk = sorted([ACCOUNT, "demo"], key=lambda account: account.encode("gbk"))
        # Each with its time, the next start (Wine's Task Scheduler gives none: 未知) and no daily
        # run yet.
        expected = {ACCOUNT: "%s\t每天 07:15\t下次 未知\t上次 尚未运行" % ACCOUNT,
                    "demo": "demo\t每天 19:00\t下次 未知\t上次 尚未运行"}
        check(status == 0 and out == [expected[a] for a in by_gbk] and err == [],
              "--schedules moves the earlier runs and lists them with their times, and not the other "
              "user's (%s %s %s)" % (status, out, err))
        check(not os.path.exists(tasks_folder(wine)), "the earlier folder is gone")
        ours = task_files(wine, sid)
        check(sorted(ours) == sorted([ACCOUNT, "demo"]), "the runs are ours in the root folder (%s)" % list(ours))
        check(documented_time(ours.get(ACCOUNT, b"")) == "07:15" and documented_time(ours.get("demo", b"")) == "19:00",
              "each with its time")
        check(task_files(wine).get(others) == other_task, "the other user's task is as it was")

        status, out, err = run_cli(wine, cli)
        check(status == 0 and out == ["已删除所有每天自动学习的计划"] and err == [],
              "--unschedule-all is done (%s %s %s)" % (status, out, err))
        check(list(task_files(wine)) == [others], "ours are gone, the other user's stays (%s)" % list(task_files(wine)))
        check(probe("list") == (0, ["Done"]), "nothing is listed")

        # An earlier run that gives no time cannot move: every schedule command says so and goes on.
        probe.place_earlier("旧账号", "-")
        stays = "未能迁移已有的每天自动学习：账号 旧账号：已有的计划任务中没有学习时间"
        for args, said in ((["--schedule", "09:00", "demo"], "账号 demo：已设置每天 09:00 自动学习"),
                           (["--schedules"], "demo\t每天 09:00\t下次 未知\t上次 尚未运行"),
                           (["--unschedule", "demo"], "账号 demo：已取消每天自动学习"),
                           (["--unschedule-all"], "已删除所有每天自动学习的计划")):
            status, out, err = run_cli(wine, cli, args=args)
            check(status == 0 and out == [said] and err[:1] == [stays],
                  "%s says the earlier run stays and goes on (%s %s %s)" % (args[0], status, out, err))
        check(list(earlier_files(wine)) == ["旧账号"], "the earlier run is still where it was")
        check(list(task_files(wine)) == [others], "the other user's task is still there")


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
        sid = probe.sid()
        check(sorted(task_files(wine, sid)) == sorted([ACCOUNT, "demo"]), "their task files are there")
        probe.place_others(ACCOUNT, "06:00")
        probe.place_earlier("旧账号", "05:00")
        others = "Orlapen %s %s" % (OTHER_SID, ACCOUNT)

        status, _ = wine.run(os.path.join(folder, "uninstall.exe"), "/S", check=False)
        check(status == 0, "the silent uninstall ends with status 0 (got %s)" % status)
        # The uninstaller goes on from a copy of itself: its work is over once the folder is gone.
        check(wait_for(lambda: not os.path.exists(folder), 120), "the program's folder is gone")
        check(list(task_files(wine)) == [others], "the daily runs are gone, the other user's stays (%s)"
              % list(task_files(wine)))
        check(not os.path.exists(tasks_folder(wine)), "the earlier release's run and its folder are gone")
        check(probe("list") == (0, ["Done"]), "nothing is listed")


CASES = {"api": api_case, "cli": cli_case, "others": others_case, "uninstaller": uninstaller_case}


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
