#!/usr/bin/python3
"""Figures, not checks: the time from starting the desktop program to its main window showing, for
(a) a vendor that accepts the manifest request and never answers, (b) a vendor that answers at once
that there is no newer release, (c) a build with updates off, measured side by side: each round
starts the three one after another on a private X server, the window looked for every 10 ms; the
medians and the ratios to (c) are printed. The target is 1.1× for (a) and (b).

Usage: start_to_window.py --checking PROGRAM --off PROGRAM --port N [--rounds N]
  --checking: a build that trusts a vendor key and asks http://127.0.0.1:N (copied into a scratch
  directory, so that it may replace itself); --off: a build with ORLAPEN_SELF_UPDATE=OFF.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from vendor_server import Vendor  # noqa: E402
from x_server import start_x_server  # noqa: E402

CLOSE_WINDOW = os.path.join(HERE, "..", "tests", "support", "close_window.py")
TAG = b"v20170506"  # the tree's own release tag: nothing newer


def main_window(env, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^Orlapen$"],
                           env=env, capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def time_to_window(program, env):
    started = time.monotonic()
    process = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    window = None
    while window is None and time.monotonic() - started < 60:
        window = main_window(env, process.pid)
        if window is None:
            time.sleep(0.01)
    shown = time.monotonic() - started
    if window is None:
        process.kill()
        sys.exit("FAILED: %s showed no main window" % program)
    # Closed once it has settled: a close request in the first instants after the window maps can
    # go unseen, and is sent again each second.
    time.sleep(0.3)
    for _ in range(60):
        subprocess.run(["/usr/bin/python3", CLOSE_WINDOW, window], env=env)
        try:
            process.wait(1)
            break
        except subprocess.TimeoutExpired:
            pass
    else:
        process.kill()
        sys.exit("FAILED: %s did not end when its window was closed" % program)
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checking", required=True)
    parser.add_argument("--off", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()

    scratch = tempfile.mkdtemp(prefix="orlapen-start-bench-")
    xvfb, display = start_x_server()
    vendor = Vendor("linux", options.port, hold_seconds=30)
    vendor.manifest = TAG
    try:
        checking = os.path.join(scratch, "orlapen")
        shutil.copy2(options.checking, checking)
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
               "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}

        def silent():
            vendor.silent = True
            vendor.release.clear()
            try:
                return time_to_window(checking, env)
            finally:
                vendor.silent = False
                vendor.release.set()

        def answering():
            return time_to_window(checking, env)

        cases = [("(a) silent vendor", silent), ("(b) no newer release", answering),
                 ("(c) updates off", lambda: time_to_window(options.off, env))]
        for _, run in cases:  # warms the font and icon caches
            run()
        times = {name: [] for name, _ in cases}
        for _ in range(options.rounds):
            for name, run in cases:
                times[name].append(run())
        base = statistics.median(times["(c) updates off"])
        for name, _ in cases:
            median = statistics.median(times[name])
            print("%-22s start to main window: median %.3f s (%.2f× (c)) of %s" % (
                name, median, median / base, ", ".join("%.3f" % t for t in times[name])))
        print("manifest requests seen by the vendor: %d" % vendor.requests.count("/update/Keswin.txt"))
    finally:
        vendor.release.set()
        vendor.stop()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
