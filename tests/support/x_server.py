"""A private X server for the tests and benchmarks that start whole programs: Xvfb on the first free
display, which it names itself (-displayfd), so that runs side by side never pick the same one.

Used by tests/release/release_guide_test.py and bench/start_to_window.py."""
import ctypes
import os
import signal
import subprocess
import sys


def _ends_with_caller():
    # PR_SET_PDEATHSIG: the server gets SIGTERM when the test or benchmark ends, however it ends.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)


def start_x_server():
    """Starts Xvfb; returns the process and its display name (":N")."""
    read_fd, write_fd = os.pipe()
    # -ac: a program run as another user (the release guide's copy in a directory it cannot write)
    # must reach this display. -noreset: by default the server resets when its last client leaves,
    # and a program that connects during the reset gets no display at all ("Unable to initialize
    # GTK+", exit status 255): the start that follows a program that was just ended would then fail
    # at random.
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-ac", "-noreset", "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[write_fd], stderr=subprocess.DEVNULL,
                            preexec_fn=_ends_with_caller)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            sys.exit("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()
