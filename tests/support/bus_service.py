"""The common part of the test bus services (NotificationRecorder.py, SilentSecretService.py).

A service sets up its objects on the session bus, then calls run_beside: the command under test
starts only once the service owns its well-known name, so the command never finds the bus without
it.
"""
import os
import subprocess
import sys

from gi.repository import Gio, GLib


def run_beside(bus, name, command, env=None):
    """Owns `name` on `bus`, runs `command` (with the environment `env`, when given) and serves the
    bus until the command ends. Returns its exit status as a shell gives it (128 + N after signal
    N), or 1 when the name cannot be owned."""
    loop = GLib.MainLoop()
    state = {"status": 1}

    def on_child_exit(_pid, status):
        state["status"] = os.waitstatus_to_exitcode(status)
        if state["status"] < 0:
            state["status"] = 128 - state["status"]
        loop.quit()

    def on_name_acquired(_connection, _name):
        child = subprocess.Popen(command, env=env)
        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, on_child_exit)

    def on_name_lost(_connection, _name):
        sys.stderr.write("%s: cannot own %s on this bus\n" % (os.path.basename(sys.argv[0]), name))
        loop.quit()

    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_name_acquired, on_name_lost)
    loop.run()
    return state["status"]
