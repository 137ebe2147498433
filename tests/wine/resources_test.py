#!/usr/bin/python3
"""What a Windows program file carries for the system (read with icoutils' wrestool, no Wine):

the manifest (common controls 6, per-monitor DPI awareness, asInvoker, Windows 7 to 11), the version
resource with the release tag, and an icon in every size from 16 to 256 pixels.

Usage: resources_test.py PROGRAM.exe RELEASE_TAG
"""
import subprocess
import sys

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


def resource(program, *selection):
    return subprocess.run(["wrestool", "-x", "--raw"] + list(selection) + [program], check=True,
                          stdout=subprocess.PIPE).stdout


def main():
    program, tag = sys.argv[1], sys.argv[2]
    manifest = resource(program, "--type=24").decode("utf-8", "replace")
    for needle, what in (("Microsoft.Windows.Common-Controls", "common controls 6"),
                         ('version="6.0.0.0"', "version 6 of them"),
                         ("PerMonitorV2", "per-monitor DPI awareness (Windows 10)"),
                         ("true/pm", "per-monitor DPI awareness (Windows 8.1)"),
                         ('level="asInvoker"', "no elevation"),
                         ("{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "Windows 7 declared"),
                         ("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Windows 10 and 11 declared")):
        check(needle in manifest, "manifest: " + what)
    manifests = subprocess.run(["wrestool", "-l", "--type=24", program], check=True, stdout=subprocess.PIPE,
                               text=True).stdout.splitlines()
    check(len(manifests) == 1, "one manifest (not wxWidgets' as well)")

    version = resource(program, "--type=16").decode("utf-16-le", "replace")
    check(tag in version, "version resource: the release tag " + tag)
    check("orlapen.exe" in version, "version resource: the original file name")

    listing = subprocess.run(["wrestool", "-l", "--type=14", program], check=True, stdout=subprocess.PIPE,
                             text=True).stdout.splitlines()
    check(bool(listing) and "--name='ORLAPEN'" in listing[0], "the program's icon is its first icon")
    sizes = icon_sizes(resource(program, "--type=14", "--name=ORLAPEN"))
    for size in (16, 24, 32, 48, 256):
        check(size in sizes, "icon: %d px" % size)
    if failures:
        sys.exit("FAILED: %d check(s): %s" % (len(failures), "; ".join(failures)))
    print("passed")


def icon_sizes(group):
    """The sizes a group icon resource lists (GRPICONDIR: 6 bytes, then 14 bytes an entry)."""
    count = int.from_bytes(group[4:6], "little")
    return {group[6 + 14 * i] or 256 for i in range(count)}


if __name__ == "__main__":
    main()
