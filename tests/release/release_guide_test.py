#!/usr/bin/python3
"""docs/releasing.md followed step by step, then the installed program started as users start it.

The vendor's server is a loopback server in this process. On a private X server:

 1. the guide: make a key, build the installed program trusting it, build the next release from a
    copy of the tree with the new RELEASE_TAG, sign it, verify it (--tag), publish it; the
    installed program opens its main window at once, then the update dialog over it once the
    vendor has named the release; Enter there updates it and starts the new program, which opens
    its own main window;
 2. the builds and copies that can never install an update start normally: a build without a
    trusted key (one stderr line, no request to the vendor), a build with ORLAPEN_SELF_UPDATE=OFF,
    a copy whose directory this user cannot write (one stderr line);
 3. a release signed with a key the program does not trust is refused once and remembered in
    $XDG_STATE_HOME/orlapen/ (or ~/.local/state/orlapen/), and the main window stays; the next
    start does not offer it; damaged state is ignored; Escape ends a stalled download and leaves
    the program as it was, with its main window open;
 4. a vendor that accepts the connection and never answers: the main window is up at once, and
    closing it while the check still waits ends the program without waiting for the vendor (the
    figures are printed).

Usage: release_guide_test.py SOURCE_DIR WORK_DIR   (WORK_DIR is kept; builds in it are reused)
Needs Xvfb, xdotool, cmake, ninja. Exit status 0 when every check held.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vendor_server import Vendor  # noqa: E402
from x_server import start_x_server  # noqa: E402

INSTALLED_TAG = "v20170506"  # the tree's RELEASE_TAG
NEW_TAG = "v20991231"
UNTRUSTED_TAG = "v21000101"
MAIN_TITLE = "Orlapen"

failures = []

# Upper bounds of the waits for an event (a window, an exit, a file). Generous: a start on a fresh,
# loaded machine builds font caches first; a wait ends as soon as its event comes.
START_SECONDS = 90
EXIT_SECONDS = 60


def check(condition, what, program=None):
    """One check; when it fails and is about a start of the program, says how that start went."""
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
        if program is not None:
            print("     that start: " + program.report(), flush=True)
    return condition


def run(args, **kwargs):
    print("$ " + " ".join(args), flush=True)
    return subprocess.run(args, check=True, **kwargs)


# ---- X ---------------------------------------------------------------------------------------

def xdotool(*args):
    result = subprocess.run(["xdotool"] + list(args), capture_output=True, text=True)
    return result.stdout.split() if result.returncode == 0 else []


def visible_windows(pid=None, name=None):
    args = ["search", "--onlyvisible"]
    if pid is not None:
        args += ["--pid", str(pid)]
    if name is not None:
        args += ["--name", name]
    return xdotool(*args)


def window_name(window):
    result = subprocess.run(["xdotool", "getwindowname", window], capture_output=True)
    return result.stdout.decode("utf-8", "replace").strip()


def press(window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "--clearmodifiers", key],
                   capture_output=True)


def wait_for(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(step)
    return condition()


def main_window(pid=None):
    # xdotool matches names without regard to case: the exact name tells the main window from a
    # box captioned with the program file's name.
    windows = [w for w in visible_windows(pid=pid, name="^%s$" % MAIN_TITLE) if window_name(w) == MAIN_TITLE]
    return windows[0] if windows else None


def other_windows(program):
    """The program's visible windows but its main window: the update dialog, a message box."""
    return [w for w in program.windows() if window_name(w) != MAIN_TITLE]


CLOSE_WINDOW = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "close_window.py")


def close(window):
    """The window manager's close request, as the close box sends it."""
    subprocess.run(["/usr/bin/python3", CLOSE_WINDOW, window], check=False)


class Program:
    """One start of an installed copy. Its stderr goes to a file: a program it starts in its place
    inherits the stream and may outlive it. Every start is ended when the test ends, its file with it."""

    starts = []

    def __init__(self, path, env, args=(), user=None):
        command = [path] + list(args)
        if user is not None:
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + command
        handle, self.stderr_path = tempfile.mkstemp(prefix="orlapen-stderr-")
        os.close(handle)
        self.stderr_text = None  # kept once the file is gone
        self.started = time.monotonic()
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=stderr)
        Program.starts.append(self)

    def windows(self):
        return visible_windows(pid=self.process.pid)

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stderr(self):
        if self.stderr_text is not None:
            return self.stderr_text
        return read(self.stderr_path).decode("utf-8", "replace")

    def report(self):
        """How the start went so far, for a failed check: exit status (or still running) and stderr."""
        status = self.process.poll()
        state = "still running" if status is None else "exit status %d" % status
        text = self.stderr().strip()
        return "%s, stderr: %s" % (state, ("\n    " + text.replace("\n", "\n    ")) if text else "(empty)")

    def end(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        if self.stderr_text is None:
            self.stderr_text = self.stderr()
            os.remove(self.stderr_path)
        return self.stderr_text


def press_return_in_dialogs(program, done):
    """Enter in the program's dialogs (never in its main window, where it would start a run) until
    `done` returns something."""
    result = None
    deadline = time.monotonic() + START_SECONDS
    while result is None and time.monotonic() < deadline:
        for window in other_windows(program):
            press(window, "Return")
        result = done()
    return result


def close_and_wait(program):
    """Closes the program's main window as a user does; its exit status, or None."""
    window = main_window(program.process.pid)
    if window is None:
        return None
    # A close request that reaches the window in the first instants after it maps can go unseen
    # (the dialog's modal loop has not begun): asked again each second, as a user clicks again.
    deadline = time.monotonic() + EXIT_SECONDS
    while time.monotonic() < deadline:
        close(window)
        exited = program.wait(1)
        if exited is not None:
            return exited
    return None


def kill_main_windows():
    for window in visible_windows(name="^%s$" % MAIN_TITLE):
        pid = xdotool("getwindowpid", window)
        if pid:
            subprocess.run(["kill", pid[0]])
    wait_for(lambda: main_window() is None, EXIT_SECONDS)


# ---- builds ----------------------------------------------------------------------------------

def build(source, build_dir, vendor_url, keys, self_update=True):
    """Configures as docs/releasing.md does and builds the programs and the signing tool."""
    run(["cmake", "-S", source, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DORLAPEN_VENDOR_URL=" + vendor_url, "-DORLAPEN_VENDOR_KEYS=" + keys,
         "-DORLAPEN_SELF_UPDATE=" + ("ON" if self_update else "OFF"),
         "-DORLAPEN_BUILD_TESTS=OFF", "-DORLAPEN_BUILD_BENCH=OFF"], stdout=subprocess.DEVNULL)
    run(["ninja", "-C", build_dir, "-j%d" % (os.cpu_count() or 2), "orlapen", "orlapen-cli", "orlapen-sign"],
        stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bin")


def copy_tree(source, target):
    """The source tree as git knows it (tracked and new files), without build directories."""
    listing = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             check=True, capture_output=True).stdout.split(b"\0")
    for name in filter(None, listing):
        relative = name.decode()
        origin = os.path.join(source, relative)
        if not os.path.isfile(origin):
            continue  # deleted in the working tree
        destination = os.path.join(target, relative)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        if not os.path.exists(destination) or open(origin, "rb").read() != open(destination, "rb").read():
            shutil.copy2(origin, destination)


def install(program, directory):
    os.makedirs(directory, exist_ok=True)
    target = os.path.join(directory, "orlapen")
    for leftover in (target, target + ".old", target + ".tmp"):
        if os.path.exists(leftover):
            os.remove(leftover)
    shutil.copy2(program, target)
    os.chmod(target, 0o755)
    return target


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- the cases -------------------------------------------------------------------------------

def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)  # the other user of case 2 reads its copy of the program under here

    # A port kept from an earlier run keeps the builds in WORK_DIR valid.
    port_file = os.path.join(work, "vendor-port")
    vendor = None
    if os.path.exists(port_file):
        try:
            vendor = Vendor("linux", int(read(port_file)))
        except OSError:
            vendor = None
    if vendor is None:
        vendor = Vendor("linux")
        with open(port_file, "w") as f:
            f.write(str(vendor.port))

    xvfb, display = start_x_server()
    os.environ["DISPLAY"] = display  # for xdotool
    home = os.path.join(work, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display, "HOME": home,
           "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
    try:
        guide_and_update(source, work, vendor, env)
        builds_that_never_update(source, work, vendor, env)
        refused_release_is_remembered(work, vendor, env, home)
        silent_vendor(work, vendor, env)
    finally:
        vendor.release.set()
        kill_main_windows()
        for program in Program.starts:
            program.end()
        xvfb.terminate()
        xvfb.wait()
    print("%d check(s) failed" % len(failures) if failures else "every check held")
    return 1 if failures else 0


def sign_tool(work):
    return os.path.join(work, "build-installed", "bin", "orlapen-sign")


def guide_and_update(source, work, vendor, env):
    print("== the release guide, step by step", flush=True)
    key = os.path.join(work, "vendor-2017.key")
    installed_build = os.path.join(work, "build-installed")
    # Any build carries the signing tool; keygen prints the public key once, kept beside the key.
    public_file = key + ".pub"
    if not os.path.exists(public_file):
        build(source, installed_build, vendor.url(), "")
        if os.path.exists(key):
            os.remove(key)
        public_hex = run([sign_tool(work), "keygen", key], stdout=subprocess.PIPE, text=True).stdout.strip()
        with open(public_file, "w") as f:
            f.write(public_hex)
    public_hex = read(public_file).decode().strip()
    check(len(public_hex) == 64, "keygen printed a public key")

    # The program users have installed: today's tree, trusting the key.
    installed_bin = build(source, installed_build, vendor.url(), public_hex)
    shutil.copy2(os.path.join(installed_bin, "orlapen"), os.path.join(work, "orlapen-installed"))

    # Steps 1 and 2: the next release from a copy of the tree with its new tag.
    release_source = os.path.join(work, "src-release")
    copy_tree(source, release_source)
    release_cpp = os.path.join(release_source, "engine", "Release.cpp")
    text = read(release_cpp).decode()
    check(INSTALLED_TAG in text, "engine/Release.cpp holds the release tag the guide says to change")
    with open(release_cpp, "w") as f:
        f.write(text.replace('"%s"' % INSTALLED_TAG, '"%s"' % NEW_TAG))
    release_bin = build(release_source, os.path.join(work, "build-release"), vendor.url(), public_hex)

    # Step 3: sign with the same tag, and verify.
    signed = os.path.join(work, "Orlapen.exe")
    if os.path.exists(signed):
        os.remove(signed)
    run([os.path.join(release_bin, "orlapen-sign"), "sign", key, NEW_TAG, os.path.join(release_bin, "orlapen"), signed])
    verify = subprocess.run([os.path.join(release_bin, "orlapen-sign"), "verify", public_hex, signed, "--tag", NEW_TAG],
                            capture_output=True, text=True)
    check(verify.returncode == 0 and verify.stdout == NEW_TAG + "\n",
          "orlapen-sign verify --tag accepts the signed release and prints its tag (%r)" % verify.stdout)
    # A Windows release signs its command-line program the same way, with the same tag; the tool
    # is the same on every system (the Windows side of the format is tests/wine/update_test.py's).
    signed_cli = os.path.join(work, "orlapen-cli.signed")
    if os.path.exists(signed_cli):
        os.remove(signed_cli)
    run([os.path.join(release_bin, "orlapen-sign"), "sign", key, NEW_TAG, os.path.join(release_bin, "orlapen-cli"),
         signed_cli])
    for tag, accepted in ((NEW_TAG, True), (INSTALLED_TAG, False)):
        verify = subprocess.run([os.path.join(release_bin, "orlapen-sign"), "verify", public_hex, signed_cli,
                                 "--tag", tag], capture_output=True, text=True)
        check((verify.returncode == 0) == accepted,
              "orlapen-sign verify --tag %s %s the command-line program signed for %s" %
              (tag, "accepts" if accepted else "refuses", NEW_TAG))

    # Step 4: the program first, then the manifest without a line end.
    vendor.program = read(signed)
    vendor.manifest = NEW_TAG.encode()

    print("== the installed program updates itself", flush=True)
    program = install(os.path.join(work, "orlapen-installed"), os.path.join(work, "install"))
    old_bytes = read(program)
    run_ = Program(program, env)
    check(wait_for(lambda: main_window(run_.process.pid), START_SECONDS) is not None,
          "the main window opened first", run_)
    dialog = wait_for(lambda: other_windows(run_), START_SECONDS)
    check(bool(dialog), "the update dialog opened over it", run_)
    # Enter acts as OK only once OK is shown, so a user who keeps pressing it updates at once.
    exited = press_return_in_dialogs(run_, lambda: run_.wait(0.3))
    check(exited == 0, "the old program ended after OK (status %r)" % exited, run_)
    new_main = wait_for(main_window, START_SECONDS)
    check(new_main is not None, "the new program opened its main window", run_)
    check(read(program) == vendor.program, "the program file is the signed release")
    check(os.stat(program).st_mode & 0o777 == 0o755, "the new program kept the old one's permissions")
    check(wait_for(lambda: not os.path.exists(program + ".old"), EXIT_SECONDS), "the new program deleted the old file",
          run_)
    check(not os.path.exists(program + ".tmp"), "no download left behind")
    check(read(program) != old_bytes, "the old program is gone")
    # A Linux copy is the program alone: it asks for the manifest and the program file, nothing else.
    check(set(vendor.requests) <= {vendor.manifest_path, vendor.program_path},
          "the Linux copy asked for the manifest and the program alone (%s)" % sorted(set(vendor.requests)))
    kill_main_windows()


def builds_that_never_update(source, work, vendor, env):
    print("== builds and copies that cannot update start normally", flush=True)
    installed_build = os.path.join(work, "build-installed")
    public_hex = read(os.path.join(work, "vendor-2017.key.pub")).decode().strip()
    variants = {}
    for name, keys, self_update in (("no-keys", "", True), ("self-update-off", public_hex, False)):
        bin_dir = build(source, installed_build, vendor.url(), keys, self_update)
        variants[name] = os.path.join(work, "orlapen-" + name)
        shutil.copy2(os.path.join(bin_dir, "orlapen"), variants[name])
    build(source, installed_build, vendor.url(), public_hex)  # back to the installed build

    cases = [
        ("no trusted key", variants["no-keys"], None, "updates are off in this build"),
        ("ORLAPEN_SELF_UPDATE=OFF", variants["self-update-off"], None, None),
    ]
    for name, binary, user, line in cases:
        program = install(binary, os.path.join(work, "install-" + name.split()[0].lower()))
        vendor.requests.clear()
        started = Program(program, env)
        window = wait_for(main_window, START_SECONDS)
        check(window is not None, name + ": the main window opened", started)
        kill_main_windows()
        stderr = started.end()
        check(vendor.requests == [], name + ": the vendor was not asked (%r)" % vendor.requests)
        if line:
            check(stderr.count(line) == 1, name + ": one stderr line says so (%r)" % stderr.strip())
        else:
            check(stderr.strip() == "", name + ": nothing on stderr (%r)" % stderr.strip())

    # A copy whose directory this user cannot write, like one under /usr/bin.
    directory = os.path.join(work, "install-readonly")
    if os.path.isdir(directory):
        os.chmod(directory, 0o755)
    program = install(os.path.join(work, "orlapen-installed"), directory)
    os.chmod(directory, 0o555)
    user = 65534 if os.geteuid() == 0 else None  # root may write anywhere: run as nobody
    user_env = dict(env, HOME=os.path.join(work, "home-nobody"))
    os.makedirs(user_env["HOME"], exist_ok=True)
    if user is not None:
        os.chown(user_env["HOME"], user, user)
    vendor.requests.clear()
    started = Program(program, user_env, user=user)
    window = wait_for(main_window, START_SECONDS)
    check(window is not None, "unwritable directory: the main window opened", started)
    kill_main_windows()
    stderr = started.end()
    check(stderr.count("cannot replace") == 1, "unwritable directory: one stderr line says so (%r)" % stderr.strip())
    check(vendor.requests == [], "unwritable directory: the vendor was not asked")
    check(read(program) == read(os.path.join(work, "orlapen-installed")), "unwritable directory: program untouched")


def refused_release_is_remembered(work, vendor, env, home):
    print("== a release this program cannot accept is refused once", flush=True)
    other_key = os.path.join(work, "other.key")
    if os.path.exists(other_key):
        os.remove(other_key)
    run([sign_tool(work), "keygen", other_key], stdout=subprocess.DEVNULL)
    untrusted = os.path.join(work, "Orlapen-untrusted.exe")
    if os.path.exists(untrusted):
        os.remove(untrusted)
    run([sign_tool(work), "sign", other_key, UNTRUSTED_TAG, os.path.join(work, "orlapen-installed"), untrusted])
    vendor.program = read(untrusted)
    vendor.manifest = UNTRUSTED_TAG.encode()
    program = install(os.path.join(work, "orlapen-installed"), os.path.join(work, "install-refused"))
    installed_bytes = read(program)
    state_dir = os.path.join(home, ".local", "state", "orlapen")
    shutil.rmtree(state_dir, ignore_errors=True)

    state_file = os.path.join(state_dir, "refused-releases")
    first = Program(program, env)
    check(wait_for(lambda: other_windows(first), START_SECONDS) != [], "first start: the update dialog opened", first)
    # OK in the dialog, then OK in the failure box, until no box is left.
    press_return_in_dialogs(first, lambda: (os.path.exists(state_file) and not other_windows(first)) or None)
    check(first.process.poll() is None and main_window(first.process.pid) is not None,
          "first start: after the failure box the main window is still there", first)
    exited = close_and_wait(first)
    first.end()
    check(exited == 0, "first start: closing the main window ends the program (status %r)" % exited, first)
    check(read(program) == installed_bytes, "first start: the program is untouched")
    check(os.path.exists(state_file) and read(state_file) == (UNTRUSTED_TAG + "\n").encode(),
          "the refused tag is recorded in ~/.local/state/orlapen/")
    if os.path.exists(state_file):
        check(os.stat(state_dir).st_mode & 0o777 == 0o700, "state directory is 0700")
        check(os.stat(state_file).st_mode & 0o777 == 0o600, "state file is 0600")

    second = Program(program, env)
    check(wait_for(main_window, START_SECONDS) is not None, "second start: the main window opens", second)
    kill_main_windows()
    stderr = second.end()
    check(stderr.count("was refused before") == 1, "second start: one stderr line says why (%r)" % stderr.strip())

    # Damaged state is ignored: the release is tried again; Escape ends a stalled download.
    with open(state_file, "wb") as f:
        f.write(b"\x00\xff garbage \x80\n")
    vendor.program = read(os.path.join(work, "Orlapen.exe"))
    vendor.stall_download = True
    vendor.release.clear()
    vendor.download_stalled.clear()
    third = Program(program, env)
    dialog = wait_for(lambda: other_windows(third), START_SECONDS)
    check(bool(dialog), "damaged state: the update dialog opens again", third)
    # Escape once the download has begun and stalled, as a user who gives up on it would.
    check(vendor.download_stalled.wait(START_SECONDS), "damaged state: the download began", third)
    if dialog:
        press(dialog[0], "Escape")
    check(wait_for(lambda: not other_windows(third), EXIT_SECONDS), "Escape ended the update dialog", third)
    check(third.process.poll() is None and main_window(third.process.pid) is not None,
          "after Escape the main window is still there", third)
    check(read(program) == installed_bytes and not os.path.exists(program + ".tmp"),
          "after Escape the program is as it was, without a download beside it")
    exited = close_and_wait(third)
    third.end()
    vendor.release.set()
    vendor.stall_download = False
    check(exited == 0, "then closing the main window ends the program (status %r)" % exited, third)


def silent_vendor(work, vendor, env):
    print("== a vendor that never answers", flush=True)
    program = install(os.path.join(work, "orlapen-installed"), os.path.join(work, "install-silent"))
    vendor.release.clear()
    vendor.silent = True
    started = Program(program, env)
    window = wait_for(main_window, START_SECONDS, step=0.05)
    seconds = time.monotonic() - started.started
    print("silent vendor: main window up %.2f s after start" % seconds, flush=True)
    check(window is not None, "silent vendor: the main window opens", started)
    check(wait_for(lambda: "/update/Keswin.txt" in vendor.requests, START_SECONDS),
          "silent vendor: the program asks the vendor", started)
    # Closed while the check waits (the vendor holds the request far longer than the check's 5 s).
    closed = time.monotonic()
    exited = close_and_wait(started)
    ended = time.monotonic()
    print("silent vendor: closed %.2f s after start, ended %.3f s after the close" %
          (closed - started.started, ended - closed), flush=True)
    check(exited == 0, "silent vendor: closing the window ends the program (status %r)" % exited, started)
    if closed - started.started < 4:
        check(ended - started.started < 5, "silent vendor: the program did not wait for the check's 5 s limit")
    check(not os.path.exists(program + ".tmp"), "silent vendor: nothing left beside the program")
    vendor.silent = False
    vendor.release.set()
    started.end()


if __name__ == "__main__":
    sys.exit(main())
