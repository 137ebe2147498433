#!/usr/bin/python3
"""Figures, not checks: the Windows desktop program's time from start to its main window under
Wine, for (a) a vendor that accepts the manifest request and never answers, (b) a vendor that
answers at once that there is no newer release, (c) a build with updates off (no trusted key),
side by side in one warm prefix: each round starts the three one after another, the window looked
for every 10 ms; medians and the ratios to (c) are printed. The target is 1.1× for (a) and (b).

Usage: start_to_window.py --checking EXE --off EXE --port N --wine-run WINE_RUN [--rounds N]
  --checking: a build that trusts a vendor key and asks http://127.0.0.1:N (copied into the user's
  folder, where it may replace itself); --off: the same program built without a trusted key.
"""
import argparse
import os
import shutil
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "wine"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
from vendor_server import Vendor  # noqa: E402
from wine_session import Desktop, find_window, press  # noqa: E402

TAG = b"v20170506"  # the tree's own release tag: nothing newer


def time_to_window(wine, display, program):
    started = time.monotonic()
    process = wine.start(program)
    window = find_window(display, "Orlapen", 120, step=0.01)
    shown = time.monotonic() - started
    if not window:
        process.kill()
        sys.exit("FAILED: %s showed no main window" % program)
    time.sleep(0.3)
    press(display, window, "alt+F4")
    process.wait(60)
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--checking", required=True)
    parser.add_argument("--off", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()

    vendor = Vendor("windows", options.port, hold_seconds=30)
    vendor.manifest = TAG
    try:
        with Desktop(options.wine_run, "win10") as desktop:
            wine, display = desktop.wine, desktop.display.name
            folder = wine.user_dir("AppData", "Local", "Programs", "Orlapen")
            os.makedirs(folder)
            checking = os.path.join(folder, "orlapen.exe")
            shutil.copy(options.checking, checking)

            def silent():
                vendor.silent = True
                vendor.release.clear()
                try:
                    return time_to_window(wine, display, checking)
                finally:
                    vendor.silent = False
                    vendor.release.set()

            cases = [("(a) silent vendor", silent),
                     ("(b) no newer release", lambda: time_to_window(wine, display, checking)),
                     ("(c) updates off", lambda: time_to_window(wine, display, options.off))]
            for _, run in cases:  # a first start of each warms the prefix's caches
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
            print("manifest requests seen by the vendor: %d" % vendor.requests.count("/update/windows/Keswin.txt"))
    finally:
        vendor.release.set()
        vendor.stop()


if __name__ == "__main__":
    main()
