#!/usr/bin/python3
"""The Windows command-line program against the simulated site, beside the Linux one.

Each case starts the Linux build's simulated site on the loopback port both programs were built
for (orlapen-cli-loopback), runs the Linux program against it, starts a fresh site the same way and
runs the Windows program under Wine, from a folder with Chinese in its name. Both must end with the status the case expects and print the
same lines (timestamps aside), on standard output and on standard error.

Usage: demo_test.py CASE|bench --site SITESIM --linux CLI --port N -- EMULATOR... PROGRAM.exe
       demo_test.py --list      (the cases' names)

`bench` prints figures rather than checking: for demo runs of each program, the wall time from the
site's first request to the program's summary line against the pacing floor (half a second before
each of the program's own requests after the first; following a redirect is not paced), so that
Wine's own start-up does not count.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import wine_session

PACE_SECONDS = 0.5
SUMMARY = "学习结束"
TIMESTAMP = re.compile(r"^\[\d\d:\d\d:\d\d\] ")

# Where Wine, not the program, makes the Windows run say something else: Wine's server takes a
# socket's pending error when a reset arrives behind data, so a receive after the data often ends
# as a clean end of stream (a winsock probe against the site's reset fault got WSAECONNRESET once
# in three, Linux ECONNRESET every time). The program then sees a page cut short, which it retries
# the same way. Windows itself reports the reset.
WINE_RESET = {"网络异常（连接被重置），5 秒后重试（1/3）": "网络异常（页面不完整），5 秒后重试（1/3）"}

# Most cases finish a course in one pass of the player, to keep them short.
ONE_PASS = ["--percent-per-pass", "100"]

# name: (site arguments, account, password typed, exit status[, Linux line: what Wine may make of it])
CASES = {
    "demo": ([], "demo", "demo123", 0),
    # Wine's ANSI code page is 1252 here: the account and password must still arrive whole.
    "chinese_account": (["--account", "张三:密码abc"], "张三", "密码abc", 0),
    "wrong_password": (ONE_PASS, "demo", "not-the-password", 1),
    # Faults of the flaky-site table that one retry rides out, one per stage and kind.
    "course_503_once": (ONE_PASS + ["--fault", "course:503:1"], "demo", "demo123", 0),
    "list_cut_once": (ONE_PASS + ["--fault", "list:cut:1"], "demo", "demo123", 0),
    "postback_reset_once": (ONE_PASS + ["--fault", "postback:reset:1"], "demo", "demo123", 0,
                            WINE_RESET),
    "player_chunked_once": (ONE_PASS + ["--fault", "player:chunked:1"], "demo", "demo123", 0),
    "course_nul_once": (ONE_PASS + ["--fault", "course:nul:1"], "demo", "demo123", 0),
    # A sign-in the site forgets mid-run, made again.
    "sign_in_expires": (ONE_PASS + ["--expire-after", "12"], "demo", "demo123", 0),
    # And two that end badly: a redirect to another protocol at the start page (no sign-in), and a
    # course page that is not there (that course is given up).
    "start_ftp": (ONE_PASS + ["--fault", "start:ftp"], "demo", "demo123", 1),
    "course_404": (ONE_PASS + ["--fault", "course:404"], "demo", "demo123", 3),
}


class Site:
    """The simulated site on the port, for one run."""

    def __init__(self, program, port, args):
        self.process = subprocess.Popen([program, "--port", str(port), "--log-requests"] + args,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        preexec_fn=wine_session.ends_with_test)
        first = self.process.stdout.readline()
        if not first.startswith("sitesim listening on "):
            self.process.kill()
            sys.exit("FAILED: the simulated site did not start on port %d: %s%s"
                     % (port, first, self.process.stderr.read()))
        # The port it took (the one asked for, or a free one for 0).
        self.port = int(first.rsplit(":", 1)[1])

    def stop(self):
        """Stops the site; (time on CLOCK_MONOTONIC, status) of each request it served, in order."""
        self.process.terminate()
        out, _ = self.process.communicate(timeout=30)
        return [(float(line.split()[1]), int(line.split()[2])) for line in out.splitlines()
                if line.startswith("served ")]


class Run:
    """One run of a program with the password on standard input; records when each line came."""

    def __init__(self, command, account, password, env, timeout=600):
        started = time.monotonic()
        process = subprocess.Popen(command + [account], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        self.out = []  # (monotonic time, line)
        self.err = []
        readers = [threading.Thread(target=self._collect, args=(process.stdout, self.out)),
                   threading.Thread(target=self._collect, args=(process.stderr, self.err))]
        for reader in readers:
            reader.start()
        process.stdin.write((password + "\n").encode())
        process.stdin.close()
        try:
            self.status = process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            self.status = None
        for reader in readers:
            reader.join()
        self.seconds = time.monotonic() - started

    @staticmethod
    def _collect(stream, lines):
        for raw in iter(stream.readline, b""):
            lines.append((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\r\n")))

    def lines(self, which):
        return [TIMESTAMP.sub("", line) for _, line in which]

    def summary_time(self):
        return next((when for when, line in self.out if SUMMARY in line), None)

    def show(self):
        return "status %s after %.1f s\nstdout:\n%s\nstderr:\n%s" % (
            self.status, self.seconds, "\n".join(self.lines(self.out)), "\n".join(self.lines(self.err)))


def linux_env(home):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home, "LANG": "C.UTF-8",
           # No session bus: a plain run has no keyring to ask, as on a machine without a desktop.
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/orlapen-demo-test"}
    return env


def windows_env():
    env = dict(os.environ, WINEDEBUG="-all", LANG="en_US.UTF-8")
    env.pop("LC_ALL", None)
    return env


def run_on(name, site, port, site_args, command, account, password, env):
    server = Site(site, port, site_args)
    run = Run(command, account, password, env)
    run.requests = server.stop()
    print("%s: status %s, %d lines, %d requests, %.1f s" % (name, run.status, len(run.out), len(run.requests),
                                                           run.seconds))
    return run


def check_case(case, options, windows):
    site_args, account, password, status, *wine_may_say = CASES[case]
    wine_may_say = wine_may_say[0] if wine_may_say else {}
    home = tempfile.mkdtemp(prefix="orlapen-demo-test-")
    try:
        linux = run_on("linux", options.site, options.port, site_args, [options.linux], account, password,
                       linux_env(home))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    # The Windows program runs from a folder with a space and Chinese in its name, as users keep it.
    folder = tempfile.mkdtemp(prefix="orlapen 学习 程序 ")
    try:
        program = os.path.join(folder, os.path.basename(windows[-1]))
        shutil.copy(windows[-1], program)
        win = run_on("windows", options.site, options.port, site_args, windows[:-1] + [program], account, password,
                     windows_env())
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    failures = []
    if linux.status != status:
        failures.append("the Linux program ended with status %s, not %s" % (linux.status, status))
    if len(linux.out) < 2:
        failures.append("the Linux program printed almost nothing")
    if win.status != linux.status:
        failures.append("the Windows program ended with status %s, the Linux one with %s" % (win.status, linux.status))
    for which in ("out", "err"):
        mine, theirs = win.lines(getattr(win, which)), linux.lines(getattr(linux, which))
        if mine != theirs and mine != [wine_may_say.get(line, line) for line in theirs]:
            failures.append("standard %s differs" % ("output" if which == "out" else "error"))
    if failures:
        print("FAILED: " + "; ".join(failures))
        print("--- Linux: " + linux.show())
        print("--- Windows: " + win.show())
        sys.exit(1)
    print("passed: %d lines alike, status %s" % (len(linux.out) + len(linux.err), linux.status))


def bench(options, windows, rounds=3):
    """Wall time from the first request to the summary line, over the pacing floor."""
    for name, command, env in (("linux", [options.linux], None), ("windows", windows, windows_env())):
        ratios = []
        for _ in range(rounds):
            home = tempfile.mkdtemp(prefix="orlapen-demo-bench-")
            try:
                run = run_on(name, options.site, options.port, [], command, "demo", "demo123",
                             env or linux_env(home))
            finally:
                shutil.rmtree(home, ignore_errors=True)
            summary = run.summary_time()
            if run.status != 0 or summary is None or not run.requests:
                sys.exit("FAILED: the %s demo run did not finish: %s" % (name, run.show()))
            wall = summary - run.requests[0][0]
            # A request that follows a redirect answer is the client following it, unpaced.
            own = sum(1 for i in range(len(run.requests)) if i == 0 or not 300 <= run.requests[i - 1][1] < 400)
            floor = PACE_SECONDS * (own - 1)
            ratios.append(wall / floor)
            print("%s demo run: %d requests (%d its own), first request to summary %.3f s, pacing floor %.1f s, "
                  "%.4f× the floor" % (name, len(run.requests), own, wall, floor, wall / floor))
        best = min(ratios)
        print("%s: best of %d, %.4f× the pacing floor" % (name, rounds, best))
        if name == "linux":
            linux_best = best
    print("windows − linux: %+.4f (the target: at most +0.01)" % (best - linux_best))


def main():
    if sys.argv[1:] == ["--list"]:
        print(";".join(CASES))
        return
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES) + ["bench"])
    parser.add_argument("--site", required=True)
    parser.add_argument("--linux", required=True)
    parser.add_argument("--port", type=int, required=True)
    options = parser.parse_args(sys.argv[1:split])
    windows = sys.argv[split + 1:]
    if options.case == "bench":
        bench(options, windows)
    else:
        check_case(options.case, options, windows)


if __name__ == "__main__":
    main()
