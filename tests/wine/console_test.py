#!/usr/bin/python3
"""The Windows command-line program on a console, as a user meets it: run under Wine on a
pseudo-terminal (Wine gives the program a console on it), keys typed into the terminal.

- Ctrl-C at the password prompt ends the program at once with status 130, before any sign-in.
- A typed password is not shown; the run then starts and, with no training site to reach (the
  build's placeholder address), fails its sign-in with status 1.
- An account with Chinese in it reaches the program whole, though Wine's ANSI code page here
  (1252, from C.UTF-8) cannot hold it: the program reads the wide command line.
- Chinese text shows as such on the console.
- --help names this system's places and stops: the run logs under %LOCALAPPDATA%, the Credential
  Manager, Ctrl-C and Ctrl-Break, none of Linux's.
- Each of the system's stop requests in the middle of a run stops the run cleanly (STOPS): the
  status of that stop, the stopped run's summary on the console and in the run log, the cookie file
  deleted, nothing left running. Ctrl-C is a real console event (Wine's console turns the
  terminal's ^C into CTRL_C_EVENT for the program); logging off and shutting down are Wine's own
  end of the session; Ctrl-Break and the console's closing, which Wine 8 cannot deliver, come the
  way Windows' console brings them (StopSender.cpp). These cases take the loopback build of the
  program, the Linux build's simulated site and a display of their own, in a prefix no other test
  runs in: the end of a session reaches every program of the prefix.

Usage: console_test.py CASE EMULATOR... -- PROGRAM.exe
       console_test.py STOP-CASE SITESIM PORT STOP_SENDER.exe EMULATOR... -- PROGRAM-LOOPBACK.exe
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time

import wine_session

PROMPT = "密码："


class Console:
    """The program on a pseudo-terminal; collects what it shows."""

    def __init__(self, command, env=None):
        env = dict(env or os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", WINEDEBUG="-all")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(command[0], command, env)
        self.screen = b""
        self.status = None
        self.ended = False

    def _read(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            return False
        self.screen += data
        return bool(data)

    def _drain(self):
        """What the ended program left on the terminal. Not until end of file: a Wine process it
        started (the wineserver, services.exe) can hold the terminal open long after it ended."""
        while select.select([self.fd], [], [], 0.5)[0]:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                break
            if not data:
                break
            self.screen += data

    def text(self):
        # Wine's console redraws with cursor and erase sequences; the characters are what counts.
        plain = self.screen
        for sequence in (b"\x1b[?25l", b"\x1b[?25h", b"\x1b[K", b"\x1b[1C"):
            plain = plain.replace(sequence, b"")
        return plain.decode("utf-8", "replace")

    def wait_for(self, what, seconds):
        end = time.monotonic() + seconds
        while what not in self.text() and time.monotonic() < end:
            if not self._read(0.2):
                break
        return what in self.text()

    def wait_for_echo_off(self, seconds):
        """Until the terminal itself echoes nothing: Wine's console takes the terminal over (raw,
        no echo) only once the program first reads from it, and before that the terminal would
        show what is typed whatever the program asked for."""
        end = time.monotonic() + seconds
        while termios.tcgetattr(self.fd)[3] & termios.ECHO and time.monotonic() < end:
            self._read(0.1)
        return not termios.tcgetattr(self.fd)[3] & termios.ECHO

    def type(self, keys):
        os.write(self.fd, keys.encode())

    def wait_exit(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self._drain()
                self.status = os.waitstatus_to_exitcode(status)
                self.ended = True
                return self.status
            self._read(0.2)
        self.kill()
        return None

    def kill(self):
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        self.ended = True


def check(condition, message, console):
    if not condition:
        print("FAILED: " + message)
        print("screen:\n" + console.text())
        sys.exit(1)


def ctrl_c_at_the_prompt(command):
    console = Console(command + ["--no-keyring", "demo"])
    check(console.wait_for(PROMPT, 120), "no password prompt", console)
    console.type("\x03")
    check(console.wait_exit(60) == 130, "status %s, not 130" % console.status, console)
    check("正在登录" not in console.text(), "a sign-in began", console)


def password_is_not_shown(command):
    console = Console(command + ["--no-keyring", "\u5f20\u4e09"])  # 张三
    check(console.wait_for(PROMPT, 120), "no password prompt", console)
    check(console.wait_for_echo_off(60), "the terminal kept its echo", console)
    console.type("s3cret-\u5bc6\r")
    check(console.wait_exit(180) == 1, "status %s, not 1 (a failed sign-in)" % console.status, console)
    check("正在登录，账号：张三" in console.text(), "the account did not arrive whole", console)
    check("登录失败" in console.text(), "no failed sign-in line", console)
    check("s3cret" not in console.text(), "the password was shown", console)


def help_names_windows_places(command):
    console = Console(command + ["--help"])
    check(console.wait_exit(120) == 0, "status %s, not 0" % console.status, console)
    # Wine's console moves the cursor over blanks rather than writing them: compare without spaces.
    text = console.text().replace(" ", "")
    for said in ("Usage: orlapen-cli ACCOUNT", "%LOCALAPPDATA%\\Orlapen\\logs", "the Credential Manager",
                 "130 stopped by Ctrl-C or Ctrl-Break", "129 by closing the console window"):
        check(said.replace(" ", "") in text, "the help does not say " + said, console)
    for linux in ("XDG", "~/.local", "desktop's keyring", "SIGINT"):
        check(linux.replace(" ", "") not in text, "the help names Linux's " + linux, console)


def cookie_files(wine_prefix):
    """The files in the folder where the program keeps its cookie files, in the Wine prefix."""
    return files_in_local_app_data(wine_prefix, "temp")


def files_in_local_app_data(wine_prefix, folder):
    """The files in %LOCALAPPDATA%\\Orlapen\\FOLDER of every user of the Wine prefix."""
    found = set()
    users = os.path.join(wine_prefix, "drive_c", "users")
    for user in os.listdir(users) if os.path.isdir(users) else []:
        path = os.path.join(users, user, "AppData", "Local", "Orlapen", folder)
        if os.path.isdir(path):
            found.update(os.path.join(path, name) for name in os.listdir(path))
    return found


def run_log_sizes(wine_prefix):
    """The size of each day's run log in the prefix, to tell a run's own lines by."""
    return {path: os.path.getsize(path) for path in files_in_local_app_data(wine_prefix, "logs")
            if path.endswith(".log")}


def run_log_since(wine_prefix, sizes):
    """What the run logs of the prefix gained since `sizes` (run_log_sizes) were taken."""
    text = ""
    for path in sorted(run_log_sizes(wine_prefix)):
        with open(path, "rb") as log:
            log.seek(sizes.get(path, 0))
            text += log.read().decode("utf-8", "replace")
    return text


# What the prefix may keep running once the program is gone: Wine's own server and services, and
# the desktop's process.
WINE_ITSELF = {"wineserver", "wineserver64", "services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe",
               "rpcss.exe", "explorer.exe"}


def running_in(wine_prefix):
    """The Unix processes of the prefix other than Wine's own, as (pid, command line)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as environ:
                if ("WINEPREFIX=" + wine_prefix).encode() not in environ.read().split(b"\0"):
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:  # gone meanwhile, or not ours to read
            continue
        program = command.split(" ", 1)[0].replace("\\", "/").rsplit("/", 1)[-1].lower()
        if program not in WINE_ITSELF:
            found.append((int(pid), command))
    return found


def left_running(wine_prefix, seconds):
    """What still runs in the prefix, Wine's own aside, once `seconds` have passed or nothing does."""
    end = time.monotonic() + seconds
    while running_in(wine_prefix) and time.monotonic() < end:
        time.sleep(0.2)
    return running_in(wine_prefix)


def type_ctrl_c(console, sender):
    console.type("\x03")


def stop_sender(request):
    """Has tests/wine/StopSender.cpp make the request of the program, in the program's prefix."""
    def send(console, sender):
        return subprocess.Popen(sender["wine_run"] + [sender["program"], console.program_name, request],
                                env=sender["env"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return send


# A stop while a run studies: how it is made, and the status the program must end with. Ctrl-C is a
# key on Wine's console; for the others see StopSender.cpp: logging off and shutting down go through
# ExitWindowsEx, which under Wine ends the session as wineboot does; Wine's console has no key for
# Ctrl-Break and no event for its closing, so those two come the way Windows' console brings them.
STOPS = {
    "ctrl_c_during_a_run": (type_ctrl_c, 130),
    "ctrl_break_during_a_run": (stop_sender("break"), 130),
    "console_closed_during_a_run": (stop_sender("close"), 129),
    "logoff_during_a_run": (stop_sender("logoff"), 143),
    "shutdown_during_a_run": (stop_sender("shutdown"), 143),
}


def stop_during_a_run(case, site_program, port, sender_program, command):
    """A run against the simulated site, on a display of its own (as on a desktop, where the program
    has windows to hear of the session's end by), stopped while it studies. The program must end
    with the stop's status, its run log must hold the run's lines and the stopped run's summary, its
    cookie file must be gone and nothing of the run may go on running."""
    deliver, status = STOPS[case]
    wine_prefix = command[1]  # wine-run.sh PREFIX PROGRAM.exe
    display = wine_session.Display()
    env = dict(os.environ, DISPLAY=display.name)
    # Slow progress, so that the run still studies whatever the stop's way takes to start.
    site = subprocess.Popen([site_program, "--port", port, "--percent-per-pass", "5"], stdout=subprocess.PIPE,
                            text=True, preexec_fn=wine_session.ends_with_test)
    console = None
    try:
        check_site = site.stdout.readline().startswith("sitesim listening")
        subprocess.run(command[:2], env=env, check=True, timeout=300)  # the prefix made, Wine started
        before = cookie_files(wine_prefix)
        logs_before = run_log_sizes(wine_prefix)
        console = Console(command + ["--no-keyring", "demo"], env)
        console.program_name = os.path.basename(command[-1])
        check(check_site, "the simulated site did not start on port " + port, console)
        check(console.wait_for(PROMPT, 120), "no password prompt", console)
        check(console.wait_for_echo_off(60), "the terminal kept its echo", console)
        console.type("demo123\r")
        check(console.wait_for("正在学习", 120), "the run did not begin to study", console)
        # Wine's console takes escape sequences, so the status line is drawn under the log.
        check(console.wait_for(" · 已用 00:00:", 30), "no status line on the console", console)
        during = cookie_files(wine_prefix) - before
        check(len(during) == 1, "no cookie file of the run's own: %s" % sorted(during), console)

        asked = time.monotonic()
        sending = deliver(console, {"wine_run": command[:2], "program": sender_program, "env": env})
        console.wait_exit(90)
        took = time.monotonic() - asked
        said = sending.communicate(timeout=120)[0] if sending else ""
        print("%s: status %s, %.1f s from the request to the program's end" % (case, console.status, took))
        if said:
            print("stop_sender: " + said.strip().replace("\n", "\nstop_sender: "))
        check(console.status == status, "status %s, not %d" % (console.status, status), console)
        check("学习结束" in console.text() or "未完成" in console.text(), "no summary of the stopped run", console)
        left = cookie_files(wine_prefix) & during
        check(not left, "the cookie file is still there: %s" % sorted(left), console)
        log = run_log_since(wine_prefix, logs_before)
        for line in ("账号：demo ===", "正在登录，账号：demo", "正在学习：", "学习结束：共 3 门课程"):
            check(line in log, "the run log lacks " + line + ":\n" + log, console)
        check(log.rstrip().endswith("学习已停止"), "the run log does not end with the stop:\n" + log, console)
        still = left_running(wine_prefix, 15)
        check(not still, "left running: %s" % still, console)
    finally:
        if console and not console.ended:
            console.kill()
        site.terminate()
        site.wait()
        subprocess.run(["bash", command[0], "--end", wine_prefix], env=env)
        display.stop()


CASES = {"ctrl_c_at_the_prompt": ctrl_c_at_the_prompt, "password_is_not_shown": password_is_not_shown,
         "help_names_windows_places": help_names_windows_places}

if __name__ == "__main__":
    split = sys.argv.index("--")
    if sys.argv[1] in STOPS:
        stop_during_a_run(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:split] + sys.argv[split + 1:])
    else:
        CASES[sys.argv[1]](sys.argv[2:split] + sys.argv[split + 1:])
    print("passed")
