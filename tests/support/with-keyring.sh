#!/bin/sh
# Runs a test command beside a real Secret Service (GNOME Keyring) on a private D-Bus session bus,
# so that nothing reaches or comes from the user's bus or keyring:
#
#   with-keyring.sh COMMAND [ARGUMENT...]
#
# HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and XDG_RUNTIME_DIR point into a fresh
# scratch directory, removed afterwards: for COMMAND, the daemon, and what the bus starts on demand.
# There the daemon makes the keyring "login", unlocked with a fixed password and the default
# collection, before COMMAND starts. Ends with COMMAND's status.
#
# Composes with the other private-bus wrapper: when ORLAPEN_TEST_BUS is set, the session bus is
# already a private one (with-session-bus.sh --keyring runs the notification recorder under this
# script), and the keyring joins it. Otherwise this script makes the bus. Services that bus starts
# on demand (the keyring's unlock prompter, say) get no display, so no window ever appears on the
# tests' display; COMMAND keeps DISPLAY.
set -u
if [ -z "${ORLAPEN_TEST_BUS-}" ]; then
    ORLAPEN_TEST_BUS=1
    ORLAPEN_TEST_DISPLAY=${DISPLAY-}
    export ORLAPEN_TEST_BUS ORLAPEN_TEST_DISPLAY
    unset DISPLAY WAYLAND_DISPLAY
    exec dbus-run-session -- sh "$0" "$@"
fi
if [ -n "${ORLAPEN_TEST_DISPLAY-}" ]; then
    DISPLAY=$ORLAPEN_TEST_DISPLAY
    export DISPLAY
fi

scratch=$(mktemp -d /tmp/orlapen-keyring-XXXXXX) || exit 1
HOME=$scratch
XDG_DATA_HOME=$scratch/data
XDG_CONFIG_HOME=$scratch/config
XDG_STATE_HOME=$scratch/state
XDG_RUNTIME_DIR=$scratch/run # the daemon's control socket: never the user's running daemon
export HOME XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_RUNTIME_DIR
# Without the keyrings directory the daemon would ask for the new keyring's password by a prompt.
mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The bus was started with the environment of whoever runs the tests: without this, what it starts
# on demand (the unlock prompter of a locked keyring) would take their home and runtime directories,
# and find there the Wayland display of their desktop even with WAYLAND_DISPLAY unset.
scratch_env="HOME,$HOME,XDG_DATA_HOME,$XDG_DATA_HOME,XDG_CONFIG_HOME,$XDG_CONFIG_HOME"
scratch_env="$scratch_env,XDG_STATE_HOME,$XDG_STATE_HOME,XDG_RUNTIME_DIR,$XDG_RUNTIME_DIR"
if ! dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.UpdateActivationEnvironment "dict:string:string:$scratch_env" >/dev/null; then
    echo "with-keyring.sh: the bus did not take the scratch directories" >&2
    rm -rf "$scratch"
    exit 1
fi

# The daemon forks; its first process returns once the service is on the bus.
if ! printf %s orlapen-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
    echo "with-keyring.sh: gnome-keyring-daemon did not start" >&2
    rm -rf "$scratch"
    exit 1
fi
daemon=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null |
    awk '{print $2}')

"$@"
status=$?

# The daemon would go with the bus anyway; stopping it first keeps it from writing into the
# scratch directory while that is removed.
if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$daemon" 2>/dev/null || break
        sleep 0.1
    done
fi
rm -rf "$scratch"
exit $status
