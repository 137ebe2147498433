#!/usr/bin/python3
"""Whether a test run left anything behind for the person who ran it.

    check-no-trace.py snapshot FILE   records the runner's ~/.config, ~/.local and ~/.cache (each
                                      path's kind and modification time) and the running processes
    check-no-trace.py compare FILE    fails, listing them, when a path there was added, changed or
                                      removed since, or a process of the run is still running

The Windows library cache (${XDG_CACHE_HOME:-~/.cache}/orlapen) and a compiler cache
(~/.cache/ccache) are the run's to fill. A process counts as the run's when it carries the run's
mark in its environment (ORLAPEN_TEST_RUN, which scripts/test.sh exports and every child inherits),
or when it is one of the programs the tests start (see OUR_NAMES) in the run's session (the tests
that give a program an environment of their own drop the mark). So another run on the same machine,
say in another checkout, is not counted against this one; its processes are named as not ours."""
import fnmatch
import json
import os
import stat
import sys
import time

MARK = "ORLAPEN_TEST_RUN"
OUR_NAMES = ["orlapen*", "wine*", "*.exe", "Xvfb", "Xorg", "xvfb-run", "openbox", "dbus-daemon", "dbus-run-session",
             "dbus-launch", "gnome-keyring-d*", "python3*", "systemd", "xdotool", "at-spi*", "gvfs*", "dconf-service"]


def home_dirs():
    home = os.path.expanduser("~")
    dirs = [os.path.join(home, name) for name in (".config", ".local", ".cache")]
    for variable in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"):
        value = os.environ.get(variable, "")
        if os.path.isabs(value) and not any(value == d or value.startswith(d + os.sep) for d in dirs):
            dirs.append(value)
    return dirs


def excluded():
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(cache):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return {os.path.join(cache, "orlapen"), os.path.join(os.path.expanduser("~"), ".cache", "ccache")}


def holds_a_cache(path):
    """A folder that the caches above sit in: on a fresh machine, a home without ~/.cache gets one
    when the run makes its first cache there, and that is the caches' doing, not a trace."""
    return any(cache.startswith(path + os.sep) for cache in excluded())


def files():
    """{path: [kind, modification time in ns]} under the home directories, symbolic links not followed."""
    found = {}
    skip = excluded()
    for top in home_dirs():
        for folder, subdirs, names in os.walk(top):
            subdirs[:] = [d for d in subdirs if os.path.join(folder, d) not in skip]
            for name in [""] + subdirs + names:
                path = os.path.join(folder, name) if name else folder
                if path in skip:
                    continue
                try:
                    info = os.lstat(path)
                except OSError:
                    continue  # gone meanwhile
                kind = ("dir" if stat.S_ISDIR(info.st_mode) else "link" if stat.S_ISLNK(info.st_mode)
                        else "file" if stat.S_ISREG(info.st_mode) else "other")
                found[path] = [kind, info.st_mtime_ns]
    return found


def read_proc(pid, name):
    try:
        with open("/proc/%s/%s" % (pid, name), "rb") as file:
            return file.read()
    except OSError:
        return None


def processes():
    """{pid: [start time, name, command line, session id, environment mark or None]} of every process."""
    found = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        status = read_proc(pid, "stat")
        if status is None:
            continue
        # The name is in parentheses and may hold spaces or parentheses itself.
        fields = status[status.rindex(b")") + 2:].split()
        if fields[0] == b"Z":
            continue  # has ended; only its parent has yet to hear of it
        session, started = int(fields[3]), int(fields[19])
        argv = (read_proc(pid, "cmdline") or b"").split(b"\0")
        name = os.path.basename(argv[0].decode(errors="replace")) if argv[0] else ""
        comm = (read_proc(pid, "comm") or b"").decode(errors="replace").strip()
        environ = read_proc(pid, "environ")
        mark = None
        if environ is not None:
            mark = next((entry.split(b"=", 1)[1].decode(errors="replace") for entry in environ.split(b"\0")
                         if entry.startswith(MARK.encode() + b"=")), "")
        found[pid] = [started, name or comm, " ".join(a.decode(errors="replace") for a in argv if a)[:200],
                      session, mark, comm]
    return found


def ours_by_name(entry):
    return any(fnmatch.fnmatch(name, pattern) for name in (entry[1], entry[5]) for pattern in OUR_NAMES)


def ancestors():
    """This process and the ones it runs under (the test script itself)."""
    chain = set()
    pid = str(os.getpid())
    while pid not in chain and pid != "0":
        chain.add(pid)
        status = read_proc(pid, "stat")
        if status is None:
            break
        pid = status[status.rindex(b")") + 2:].split()[1].decode()
    return chain


def snapshot(path):
    with open(path, "w") as file:
        json.dump({"files": files(), "processes": processes(), "session": os.getsid(0),
                   "mark": os.environ.get(MARK, "")}, file)


def compare(path):
    with open(path) as file:
        before = json.load(file)
    problems = []

    now = files()
    old = before["files"]
    for name in sorted(set(now) | set(old)):
        if name not in old:
            if now[name][0] != "dir" or not holds_a_cache(name):
                problems.append("added:   %s (%s)" % (name, now[name][0]))
        elif name not in now:
            problems.append("removed: %s" % name)
        elif now[name][0] != old[name][0] or (now[name][0] != "dir" and now[name][1] != old[name][1]):
            # A directory's time changes with its entries, which show themselves (the caches
            # above may be made during the run): only a changed file or link counts.
            problems.append("changed: %s (%s)" % (name, now[name][0]))

    mark = before["mark"]
    mine = ancestors()

    def left_running():
        ours, strangers = [], []
        for pid, entry in sorted(processes().items(), key=lambda item: int(item[0])):
            if pid in mine or (pid in before["processes"] and before["processes"][pid][0] == entry[0]):
                continue
            if (mark and entry[4] == mark) or (ours_by_name(entry) and entry[3] == before["session"]):
                ours.append("running: %s %s: %s" % (pid, entry[1], entry[2]))
            elif ours_by_name(entry):
                strangers.append("%s %s: %s" % (pid, entry[1], entry[2]))
        return ours, strangers

    # A program that was told to end as its test ended may take a moment to go.
    for _ in range(50):
        ours, strangers = left_running()
        if not ours:
            break
        time.sleep(0.1)
    problems += ours

    for line in strangers:
        print("not this run's (started elsewhere on this machine meanwhile): " + line)
    if problems:
        print("The tests left traces behind:")
        for line in problems:
            print("  " + line)
        sys.exit(1)
    print("nothing added or changed under %s; no process of the run still running" % ", ".join(home_dirs()))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("snapshot", "compare"):
        sys.exit(__doc__)
    (snapshot if sys.argv[1] == "snapshot" else compare)(sys.argv[2])


if __name__ == "__main__":
    main()
