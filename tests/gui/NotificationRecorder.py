#!/usr/bin/python3
"""Runs a command beside a notification service that records what it is asked to show.

Started on a private session bus (with-session-bus.sh): owns org.freedesktop.Notifications, then
runs the command with ORLAPEN_TEST_NOTIFICATIONS naming the record file, and ends with the
command's exit status. Every Notify call adds one line to the record before it is answered:
app name, summary, body, the urgency hint (0 low, 1 normal, 2 critical; 1 when not given) and
the expiry (milliseconds; -1 the service's choice, 0 never) separated by tabs, with backslash, tab
and line feed written as \\\\, \\t and \\n. So once a call has returned, its line is in the file.
"""
import os
import sys
import tempfile

from gi.repository import Gio, GLib

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from bus_service import run_beside  # noqa: E402

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def escape(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: NotificationRecorder.py COMMAND [ARGUMENT...]")
    record_fd, record = tempfile.mkstemp(prefix="orlapen-notifications-")
    os.close(record_fd)
    state = {"next_id": 0}

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, _replaces, _icon, summary, body, _actions, hints, expires = parameters.unpack()
            urgency = hints.get("urgency", 1)
            with open(record, "a", encoding="utf-8") as out:
                out.write("\t".join(escape(str(field)) for field in (app, summary, body, urgency, expires)) + "\n")
            state["next_id"] += 1
            invocation.return_value(GLib.Variant("(u)", (state["next_id"],)))
        elif method == "CloseNotification":
            invocation.return_value(None)
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        else:
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "orlapen tests", "1", "1.2")))

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
    bus.register_object(PATH, info, on_call, None, None)
    try:
        status = run_beside(bus, NAME, sys.argv[1:], dict(os.environ, ORLAPEN_TEST_NOTIFICATIONS=record))
    finally:
        os.unlink(record)
    sys.exit(status)


if __name__ == "__main__":
    main()
