#!/usr/bin/python3
"""Figures, not checks: the Windows desktop program beside a minimal wxWidgets dialog program built
the same way (bench/windows): the size of each file, and under Wine the time from starting it to
its window showing, median of several starts in one warm prefix, alternating between the two.

Usage: start_bench.py --program orlapen.exe --minimal minimal-dialog.exe --wine-run WINE_RUN [--rounds N]
The issue's bound is 1.5 times the minimal program on both figures; this prints the ratios.
"""
import argparse
import os
import statistics
import sys
import time

from wine_session import Desktop, find_window, press


def time_to_window(wine, display, program, title):
    started = time.monotonic()
    process = wine.start(program)
    # Looked for every 10 ms: the figure is a fraction of a second.
    window = find_window(display, title, 120, step=0.01)
    shown = time.monotonic() - started
    if not window:
        process.kill()
        sys.exit("FAILED: %s showed no window titled %s" % (program, title))
    press(display, window, "alt+F4")
    process.wait(60)
    return shown


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--minimal", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()

    with Desktop(options.wine_run, "win10") as desktop:
        wine, display = desktop.wine, desktop.display
        programs = {"orlapen.exe": (options.program, "Orlapen"), "minimal-dialog.exe": (options.minimal, "Minimal")}
        times = {name: [] for name in programs}
        for name, (path, title) in programs.items():  # a first start of each warms the prefix's caches
            time_to_window(wine, display.name, path, title)
        for _ in range(options.rounds):
            for name, (path, title) in programs.items():
                times[name].append(time_to_window(wine, display.name, path, title))
        sizes = {name: os.path.getsize(path) for name, (path, _) in programs.items()}
        for name in programs:
            print("%-20s %6.2f MB   start to window: median %.3f s (of %s)" % (
                name, sizes[name] / 1e6, statistics.median(times[name]),
                ", ".join("%.3f" % t for t in times[name])))
        print("orlapen.exe / minimal: size %.2f×, start to window %.2f× (the bound: 1.5× each)" % (
            sizes["orlapen.exe"] / sizes["minimal-dialog.exe"],
            statistics.median(times["orlapen.exe"]) / statistics.median(times["minimal-dialog.exe"])))


if __name__ == "__main__":
    main()
