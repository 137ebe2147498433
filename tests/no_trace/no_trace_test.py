#!/usr/bin/python3
"""scripts/check-no-trace.py on homes in scratch: what a test run made there, and whether the check
counts it as a trace. The run's caches may be made from nothing, the folders they sit in with them
(a fresh machine's home has no ~/.cache); anything else made, changed or removed is a trace.

Usage: no_trace_test.py SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

# name: (what the home holds before, what the run does, XDG_CACHE_HOME under the scratch folder or
#        None, the check's verdict: the paths it names, or [] when it passes)
CASES = {
    "a fresh home gets the caches": (
        [], ["mkdir .cache/ccache/0", "write .cache/ccache/0/object", "write .cache/orlapen/mingw-deps/key/lib.a"],
        None, []),
    "the caches in an XDG cache folder made by the run": (
        [], ["write xdg/orlapen/mingw-deps/key/lib.a"], "xdg", []),
    "beside the caches, another folder of the new ~/.cache": (
        [], ["write .cache/ccache/object", "write .cache/fontconfig/cache-7"],
        None, [".cache/fontconfig (dir)", ".cache/fontconfig/cache-7 (file)"]),
    "a setting added": (
        ["write .config/keep"], ["write .config/orlapen/settings.ini"],
        None, [".config/orlapen (dir)", ".config/orlapen/settings.ini (file)"]),
    "a file changed": (
        ["write .local/share/recently-used.xbel"], ["touch .local/share/recently-used.xbel"],
        None, ["changed: "]),
    "a file removed": (
        ["write .config/keep"], ["remove .config/keep"], None, ["removed: "]),
}


def apply(home, steps):
    for step in steps:
        verb, path = step.split(" ", 1)
        path = os.path.join(home, path)
        if verb == "mkdir":
            os.makedirs(path, exist_ok=True)
        elif verb == "write":
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("x")
        elif verb == "touch":
            stat = os.stat(path)
            os.utime(path, ns=(stat.st_atime_ns, stat.st_mtime_ns + 10**9))
        elif verb == "remove":
            os.remove(path)


def check(script, scratch, home, xdg, command, state):
    env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    env.update(HOME=home, ORLAPEN_TEST_RUN="no-trace-test-" + os.path.basename(scratch))
    if xdg:
        env["XDG_CACHE_HOME"] = os.path.join(home, xdg)
    # A session of its own: the processes of the tests beside this one are not this "run's".
    return subprocess.run(["/usr/bin/python3", script, command, state], env=env, capture_output=True,
                          text=True, start_new_session=True, timeout=60)


def main():
    script = os.path.join(sys.argv[1], "scripts", "check-no-trace.py")
    failures = []
    for name, (before, run, xdg, named) in CASES.items():
        scratch = tempfile.mkdtemp(prefix="orlapen-no-trace-test-")
        try:
            home = os.path.join(scratch, "home")
            os.makedirs(home)
            apply(home, before)
            state = os.path.join(scratch, "before.json")
            snapshot = check(script, scratch, home, xdg, "snapshot", state)
            if snapshot.returncode != 0:
                failures.append("%s: the snapshot failed: %s" % (name, snapshot.stderr))
                continue
            apply(home, run)
            verdict = check(script, scratch, home, xdg, "compare", state)
            said = verdict.stdout + verdict.stderr
            if not named and verdict.returncode != 0:
                failures.append("%s: counted as a trace:\n%s" % (name, said))
            elif named:
                missing = [what for what in named if what not in said]
                if verdict.returncode == 0 or missing:
                    failures.append("%s: status %d, %s not named:\n%s" % (name, verdict.returncode, missing, said))
                # Only what the run made is named: the caches and the folders holding them never.
                for line in said.splitlines():
                    if "ccache" in line or "orlapen/mingw-deps" in line or line.rstrip().endswith("/.cache (dir)"):
                        failures.append("%s: named a cache: %s" % (name, line))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        print("%s: %s" % (name, "checked"))
    if failures:
        print("FAILED:\n" + "\n".join(failures))
        sys.exit(1)
    print("passed: %d cases" % len(CASES))


if __name__ == "__main__":
    main()
