#!/usr/bin/python3
"""Fails when a narrow literal of the product has no code page 936 (GBK) form.

The build writes narrow literals as GB18030, which encodes every character, so a literal such as
"•" would compile silently to bytes that the site and the log never expect. This compiles every
product source once more, with the flags the build used (compile_commands.json), but with
-fexec-charset=GBK and -fsyntax-only: the compiler itself refuses any literal GBK lacks.

libstdc++'s <chrono> holds one such literal of its own ("\\u00b5s", a unit suffix for printing
durations); the check reads a copy of that header with the suffix spelt "us", found first on the
include path, so the rest of the unit is checked as the build compiles it.

Usage: check-literals.py BUILD_DIR
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

PRODUCT_DIRS = ("platform/", "web/", "engine/", "update/", "ui/", "cli/", "tools/sign/")


def shadow_chrono(compiler, directory):
    """Writes <chrono> without its micro sign into `directory`."""
    probe = subprocess.run([compiler, "-std=c++20", "-x", "c++", "-M", "-"], input="#include <chrono>\n",
                           capture_output=True, text=True, check=True)
    headers = [h for h in probe.stdout.replace("\\\n", " ").split() if h.endswith("/chrono")]
    if not headers:
        return
    with open(headers[0], encoding="utf-8") as source:
        text = source.read()
    with open(os.path.join(directory, "chrono"), "w", encoding="utf-8") as shadow:
        shadow.write(text.replace('"\\u00b5s"', '"us"'))


def check_command(arguments, shadow_dir):
    """The build's compile command as a GBK syntax check; None when it does not compile C++."""
    out = [arguments[0], "-isystem", shadow_dir]
    skip_next = False
    for argument in arguments[1:]:
        if skip_next:
            skip_next = False
            continue
        if argument in ("-o", "-MF", "-MT", "-MQ"):
            skip_next = True
            continue
        if argument in ("-c", "-MD", "-MMD"):
            continue
        out.append(re.sub(r"^-fexec-charset=.*$", "-fexec-charset=GBK", argument))
    if "-fexec-charset=GBK" not in out:
        return None  # a target that keeps UTF-8 literals on purpose
    return out + ["-fsyntax-only"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    source_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(sys.argv[1], "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    units = {}
    for entry in entries:
        relative = os.path.relpath(entry["file"], source_root)
        if relative.startswith(PRODUCT_DIRS):
            units.setdefault(relative, entry)  # one compile per source file is enough
    if not units:
        sys.exit("check-literals: no product sources in compile_commands.json")

    failures = 0
    with tempfile.TemporaryDirectory() as shadow_dir:
        arguments0 = shlex.split(next(iter(units.values()))["command"])
        shadow_chrono(arguments0[0], shadow_dir)
        def check(item):
            relative, entry = item
            command = check_command(shlex.split(entry["command"]), shadow_dir)
            if command is None:
                return relative, None
            return relative, subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            for relative, result in pool.map(check, sorted(units.items())):
                if result is not None and result.returncode != 0:
                    failures += 1
                    print(f"check-literals: {relative}: a narrow literal has no code page 936 form",
                          file=sys.stderr)
                    print(result.stderr, file=sys.stderr)
    print(f"check-literals: {len(units)} product sources, {failures} with literals outside code page 936")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
