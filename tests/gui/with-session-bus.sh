#!/bin/sh
# Runs a GUI test program on a private D-Bus session bus, so that nothing of it reaches or comes
# from the user's bus, with a recording notification service on that bus (NotificationRecorder.py).
# The accessibility bridge stays off: it would start its own bus services, which outlive the test.
# The system's Python, where Debian's python3-gi lives (another python3 may come first in PATH).
NO_AT_BRIDGE=1
export NO_AT_BRIDGE
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/NotificationRecorder.py" "$@"
