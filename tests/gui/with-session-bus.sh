#!/bin/sh
# Runs a GUI test program on a private D-Bus session bus, so that nothing of it reaches or comes
# from the user's bus, with a recording notification service on that bus (NotificationRecorder.py).
# The accessibility bridge stays off: it would start its own bus services, which outlive the test.
#
#   with-session-bus.sh [--keyring] PROGRAM [ARGUMENT...]
#
# --keyring: a real Secret Service (GNOME Keyring, unlocked) on the same bus, with a scratch HOME
# and XDG directories (tests/support/with-keyring.sh makes the bus, then runs the recorder).
# Without it, the bus starts no service on demand (private-session-bus.conf): no Secret Service.
# The system's Python, where Debian's python3-gi lives (another python3 may come first in PATH).
NO_AT_BRIDGE=1
export NO_AT_BRIDGE
here=$(dirname "$0")
if [ "${1-}" = --keyring ]; then
    shift
    exec sh "$here/../support/with-keyring.sh" /usr/bin/python3 "$here/NotificationRecorder.py" "$@"
fi
ORLAPEN_TEST_BUS=1
export ORLAPEN_TEST_BUS
exec dbus-run-session --config-file="$here/private-session-bus.conf" -- \
    /usr/bin/python3 "$here/NotificationRecorder.py" "$@"
