#!/usr/bin/env python3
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
- Ctrl-C in the middle of a run, a real console event (Wine's console turns the terminal's ^C into
  CTRL_C_EVENT for the program), stops the run with status 130 and deletes the cookie file. This
  case takes the loopback build of the program and the Linux build's simulated site.

Usage: console_test.py CASE EMULATOR... -- PROGRAM.exe
       console_test.py ctrl_c_during_a_run SITESIM PORT EMULATOR... -- PROGRAM-LOOPBACK.exe
"""
import os
import pty
import select
import subprocess
import sys
import termios
import time

PROMPT = "密码："


class Console:
    """The program on a pseudo-terminal; collects what it shows."""

    def __init__(self, command):
        env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8", WINEDEBUG="-all")
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(command[0], command, env)
        self.screen = b""
        self.status = None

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
                while self._read(0.1):
                    pass
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            self._read(0.2)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return None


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
    found = set()
    users = os.path.join(wine_prefix, "drive_c", "users")
    for user in os.listdir(users) if os.path.isdir(users) else []:
        folder = os.path.join(users, user, "AppData", "Local", "Orlapen", "temp")
        if os.path.isdir(folder):
            found.update(os.path.join(folder, name) for name in os.listdir(folder))
    return found


def ctrl_c_during_a_run(site_program, port, command):
    wine_prefix = command[1]  # wine-run.sh PREFIX PROGRAM.exe
    site = subprocess.Popen([site_program, "--port", port], stdout=subprocess.PIPE, text=True)
    try:
        check_site = site.stdout.readline().startswith("sitesim listening")
        before = cookie_files(wine_prefix)
        console = Console(command + ["--no-keyring", "demo"])
        check(check_site, "the simulated site did not start on port " + port, console)
        check(console.wait_for(PROMPT, 120), "no password prompt", console)
        check(console.wait_for_echo_off(60), "the terminal kept its echo", console)
        console.type("demo123\r")
        check(console.wait_for("正在学习", 120), "the run did not begin to study", console)
        # Wine's console takes escape sequences, so the status line is drawn under the log.
        check(console.wait_for(" · 已用 00:00:", 30), "no status line on the console", console)
        during = cookie_files(wine_prefix) - before
        check(len(during) == 1, "no cookie file of the run's own: %s" % sorted(during), console)
        console.type("\x03")
        check(console.wait_exit(60) == 130, "status %s, not 130" % console.status, console)
        check("学习结束" in console.text() or "未完成" in console.text(), "no summary of the stopped run", console)
        left = cookie_files(wine_prefix) & during
        check(not left, "the cookie file is still there: %s" % sorted(left), console)
    finally:
        site.terminate()
        site.wait()


CASES = {"ctrl_c_at_the_prompt": ctrl_c_at_the_prompt, "password_is_not_shown": password_is_not_shown,
         "help_names_windows_places": help_names_windows_places}

if __name__ == "__main__":
    split = sys.argv.index("--")
    if sys.argv[1] == "ctrl_c_during_a_run":
        ctrl_c_during_a_run(sys.argv[2], sys.argv[3], sys.argv[4:split] + sys.argv[split + 1:])
    else:
        CASES[sys.argv[1]](sys.argv[2:split] + sys.argv[split + 1:])
    print("passed")
