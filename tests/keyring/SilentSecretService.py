#!/usr/bin/env python3
"""Runs a command beside a Secret Service that never answers.

Started on a private session bus (dbus-run-session): owns org.freedesktop.secrets, so the bus
neither starts a real keyring nor says that none is there, then drops every method call made to
it without a reply, the way a hung daemon behaves. Runs the command and ends with its status.
"""
import os
import subprocess
import sys

from gi.repository import Gio, GLib

NAME = "org.freedesktop.secrets"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: SilentSecretService.py COMMAND [ARGUMENT...]")
    loop = GLib.MainLoop()
    state = {"status": 1}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def swallow(_connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL \
                and message.get_destination() != "org.freedesktop.DBus":
            return None  # dropped: no reply ever
        return message

    def on_child_exit(_pid, status):
        state["status"] = os.waitstatus_to_exitcode(status)
        if state["status"] < 0:
            state["status"] = 128 - state["status"]
        loop.quit()

    def on_name_acquired(_connection, _name):
        child = subprocess.Popen(sys.argv[1:])
        GLib.child_watch_add(GLib.PRIORITY_DEFAULT, child.pid, on_child_exit)

    def on_name_lost(_connection, _name):
        sys.stderr.write("SilentSecretService.py: cannot own %s on this bus\n" % NAME)
        loop.quit()

    bus.add_filter(swallow)
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, on_name_acquired, on_name_lost)
    loop.run()
    sys.exit(state["status"])


if __name__ == "__main__":
    main()
