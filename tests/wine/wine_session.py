"""What the Windows tests under Wine share: a virtual display of a test's own, a fresh Wine prefix
set to one Windows version, real X input through xdotool, checks that are counted."""
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

failures = []

# ctest ends a test that runs out of time: with SIGTERM the test's clean-up (the `finally` and
# `with` blocks that stop its programs and remove its prefix) still runs.
signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAILED: ended by SIGTERM"))

_PR_SET_PDEATHSIG = 1


def ends_with_test():
    """For Popen(preexec_fn=...): the program gets SIGTERM when the test's process ends, however it
    ends (even killed), so that no server of a test outlives it."""
    ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def finish():
    """Ends the test: its status says whether every check held."""
    if failures:
        sys.exit("FAILED: %d check(s): %s" % (len(failures), "; ".join(failures)))
    print("passed")


def read(path):
    """A file's bytes."""
    with open(path, "rb") as file:
        return file.read()


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Display:
    """An Xvfb server of this test's own."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-noreset", "-nolisten", "tcp"],
            pass_fds=[write], stderr=subprocess.DEVNULL, preexec_fn=ends_with_test)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            sys.exit("FAILED: Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Wine:
    """A fresh Wine prefix set to one Windows version, on the display. With chinese=True, Wine runs
    in a Chinese locale, as on a Chinese PC: ANSI code page 936 and Chinese fonts for the dialogs'
    font (made here with localedef, since the machine need not have the locale generated);
    otherwise in the test's own locale (C.UTF-8 or en_US.UTF-8 make Wine an English system, code
    page 1252)."""

    def __init__(self, wine_run, work, display, version, chinese=False):
        self.prefix = os.path.join(work, "prefix")
        self.env = dict(os.environ, DISPLAY=display, WINEPREFIX=self.prefix)
        if chinese:
            locales = os.path.join(work, "locale")
            os.makedirs(locales)
            # Status 1: made, with warnings about the definition.
            made = subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8", os.path.join(locales, "zh_CN.UTF-8")],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if made.returncode not in (0, 1):
                sys.exit("FAILED: localedef could not make zh_CN.UTF-8: " + made.stdout)
            self.env.update(LOCPATH=locales, LANG="zh_CN.UTF-8")
            self.env.pop("LC_ALL", None)
        self.wine_run = wine_run
        # A 32-bit Windows prefix under emulation takes minutes to make.
        subprocess.run(["bash", wine_run, self.prefix], env=self.env, check=True, timeout=900)
        self.run("reg", "add", r"HKCU\Software\Wine", "/v", "Version", "/t", "REG_SZ", "/d", version, "/f")
        self.run("reg", "query", r"HKCU\Software\Wine", "/v", "Version")

    def run(self, *args, check=True):
        """Runs a Windows program to its end; its standard output (with check=False: its status too)."""
        done = subprocess.run(["bash", self.wine_run, self.prefix] + list(args), env=self.env, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace",
                              timeout=300)
        return done.stdout if check else (done.returncode, done.stdout)

    def user_dir(self, *parts):
        """A path under the (one) user's profile folder in the prefix."""
        users = os.path.join(self.prefix, "drive_c", "users")
        user = next(name for name in sorted(os.listdir(users)) if name != "Public")
        return os.path.join(users, user, *parts)

    def start(self, *args, env=None):
        """Starts a Windows program and leaves it running; `env`: variables for this start alone."""
        return subprocess.Popen(["bash", self.wine_run, self.prefix] + list(args), env=dict(self.env, **(env or {})),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def local_app_data(self, *parts):
        """Paths under %LOCALAPPDATA%\\Orlapen of every user in the prefix."""
        users = os.path.join(self.prefix, "drive_c", "users")
        return [os.path.join(users, user, "AppData", "Local", "Orlapen", *parts) for user in os.listdir(users)]

    def files_in(self, folder):
        found = set()
        for path in self.local_app_data(folder):
            if os.path.isdir(path):
                found.update(os.path.join(path, name) for name in os.listdir(path))
        return found

    def run_log(self):
        return "".join(open(path, encoding="utf-8", errors="replace").read()
                       for path in sorted(self.files_in("logs")) if path.endswith(".log"))

    def stop(self):
        """Ends every program of the prefix and its Wine session, and waits until they are gone."""
        subprocess.run(["bash", self.wine_run, "--end", self.prefix], env=self.env)


class Desktop:
    """A work folder, a display and a fresh prefix on it for one test (see Wine); as a context
    manager, ends the prefix's programs and removes the three when the test is over."""

    def __init__(self, wine_run, version, chinese=False):
        self.work = tempfile.mkdtemp(prefix="orlapen-wine-test-")
        self.display = Display()
        self.wine = None
        try:
            self.wine = Wine(wine_run, self.work, self.display.name, version, chinese)
        except BaseException:
            self.close()
            raise

    def close(self):
        if self.wine:
            self.wine.stop()
        self.display.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def xdotool(display, *args, timeout=30):
    return subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=timeout)


def find_window(display, title, seconds, step=0.25):
    def search():
        found = xdotool(display, "search", "--onlyvisible", "--name", "^%s$" % re.escape(title))
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.split() else None
    return wait_for(search, seconds, step=step)


def press(display, window, key, sync=True):
    """Gives the window the input focus (waiting until it has it, with sync) and presses the key."""
    xdotool(display, "windowfocus", *(["--sync"] if sync else []), window)
    xdotool(display, "key", key)


def geometry(display, window):
    out = xdotool(display, "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


# The main dialog's template: its client area and the centre of its start button, in dialog units.
DIALOG_UNITS = (259, 234)
START_BUTTON = (145 + 50 / 2, 34 + 27 / 2)


def click_in_dialog(display, window, at):
    """A real click at `at` (dialog units) in the main dialog, as the window is on the display."""
    x, y, width, height = geometry(display, window)
    xdotool(display, "mousemove", "--sync", str(x + round(width * at[0] / DIALOG_UNITS[0])),
            str(y + round(height * at[1] / DIALOG_UNITS[1])))
    xdotool(display, "click", "1")


def balloons(display, tray):
    """Visible windows of Wine's shell, other than the tray, large enough to be a balloon."""
    found = xdotool(display, "search", "--onlyvisible", "--class", "explorer.exe").stdout.split()
    shown = []
    for window in found:
        try:
            if window != tray and geometry(display, window)[2:] >= (60, 30):
                shown.append(window)
        except KeyError:
            pass  # gone between the search and the look at it
    return shown
