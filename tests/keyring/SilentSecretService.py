#!/usr/bin/python3
"""Runs a command beside a Secret Service that never answers.

Started on a private session bus (dbus-run-session): owns org.freedesktop.secrets, so the bus
neither starts a real keyring nor says that none is there, then drops every method call made to
it without a reply, the way a hung daemon behaves. Runs the command and ends with its status.
"""
import os
import sys

from gi.repository import Gio

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_service import run_beside  # noqa: E402

NAME = "org.freedesktop.secrets"


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: SilentSecretService.py COMMAND [ARGUMENT...]")
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def swallow(_connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL \
                and message.get_destination() != "org.freedesktop.DBus":
            return None  # dropped: no reply ever
        return message

    bus.add_filter(swallow)
    sys.exit(run_beside(bus, NAME, sys.argv[1:]))


if __name__ == "__main__":
    main()
