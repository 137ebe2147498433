#!/usr/bin/env bash
# Takes the README's screenshot: the main dialog in the middle of a demo run against the simulated
# training site, on a virtual display (Xvfb).
#
# Builds nothing. The training site's address is compiled into the program, so give it a build
# whose site address is the loopback port the simulated site will listen on, for example:
#
#   cmake -S . -B build-demo -G Ninja -DORLAPEN_BUILD_TESTS=OFF -DORLAPEN_BUILD_BENCH=OFF \
#         -DORLAPEN_SITE_URL=http://127.0.0.1:18080 -DORLAPEN_VENDOR_URL=http://127.0.0.1:18080
#   ninja -C build-demo orlapen orlapen-sitesim
#   scripts/screenshot.sh build-demo            # writes docs/screenshot.png
#   scripts/screenshot.sh --daily build-demo    # writes docs/screenshot-daily.png
#
# --daily ticks "每天自动学习" before the run, so that the picture shows the daily run made. It runs
# beside a keyring of its own (tests/support/with-keyring.sh) and the tests' stand-in for
# `systemctl --user` (tests/support/fake-systemctl), as a machine without a user systemd instance
# has nothing to make the daily run with.
#
# The port is read back from the build's CMakeCache.txt. Pointing the vendor address at the same
# port lets the start-up update check end at once (the simulated site has no manifest) instead of
# waiting for a name lookup.
#
# Needs xvfb-run, xdotool, ImageMagick's import (scripts/install-deps.sh installs them) and Debian's /usr/bin/python3.
set -euo pipefail

daily=0
if [ "${1:-}" = "--daily" ]; then
    daily=1
    shift
fi
if [ "${1:-}" = "--inside-xvfb" ]; then
    inside=1
    shift
else
    inside=0
fi

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$repo/build-demo}" && pwd)"
if [ "$daily" = 1 ]; then
    output="${2:-$repo/docs/screenshot-daily.png}"
else
    output="${2:-$repo/docs/screenshot.png}"
fi
case "$output" in /*) ;; *) output="$PWD/$output" ;; esac

fail() {
    echo "screenshot.sh: $*" >&2
    exit 1
}

for program in orlapen orlapen-sitesim; do
    [ -x "$build/bin/$program" ] || fail "$build/bin/$program is missing: build it first (see the top of this script)"
done
site_url="$(sed -n 's/^ORLAPEN_SITE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")"
[[ "$site_url" =~ ^http://127\.0\.0\.1:([0-9]+)$ ]] ||
    fail "the build's ORLAPEN_SITE_URL is '$site_url'; configure it as http://127.0.0.1:PORT"
port="${BASH_REMATCH[1]}"

if [ "$inside" = 0 ]; then
    for tool in xvfb-run xdotool import /usr/bin/python3; do
        command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
    done
    mkdir -p "$(dirname "$output")"
    if [ "$daily" = 1 ]; then
        units="$(mktemp -d)"
        sed 's|@ORLAPEN_CLI_PATH@|'"$build"'/bin/orlapen-cli|' "$repo/data/systemd/orlapen-study@.service.in" \
            >"$units/orlapen-study@.service"
        cp "$repo/data/systemd/orlapen-study@.timer" "$units/"
        status=0
        FAKE_SYSTEMCTL_UNITS="$units" PATH="$repo/tests/support/fake-systemctl:$PATH" \
            xvfb-run -a -s "-screen 0 800x600x24 -noreset" \
            sh "$repo/tests/support/with-keyring.sh" "$0" --daily --inside-xvfb "$build" "$output" || status=$?
        rm -rf "$units"
        exit "$status"
    fi
    exec xvfb-run -a -s "-screen 0 800x600x24 -noreset" "$0" --inside-xvfb "$build" "$output"
fi

# ---- On the virtual display from here on. ----------------------------------------------------
work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
    local limit=$(($1 * 10))
    shift
    for ((i = 0; i < limit; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

"$build/bin/orlapen-sitesim" --port "$port" >"$work/sitesim.out" 2>&1 &
pids+=($!)
wait_for 10 grep -qs "sitesim listening on" "$work/sitesim.out" ||
    fail "the simulated site did not start: $(cat "$work/sitesim.out")"

"$build/bin/orlapen" >"$work/orlapen.out" 2>&1 &
pids+=($!)
window=""
find_window() { window="$(xdotool search --onlyvisible --name '^Orlapen$' 2>/dev/null | head -n 1)" && [ -n "$window" ]; }
wait_for 40 find_window || fail "the main dialog did not appear: $(cat "$work/orlapen.out")"
sleep 1

# The focus starts in the account field; Tab leads to the password; Enter acts as Start.
xdotool windowfocus --sync "$window"
xdotool type --delay 40 "demo"
xdotool key Tab
xdotool type --delay 40 "demo123"
if [ "$daily" = 1 ]; then
    # Tab to "记住密码", Tab to "每天自动学习", Space ticks it (and "记住密码" with it).
    xdotool key Tab Tab space
fi
xdotool key Return
sleep 8

import -window root "$output"
echo "wrote $output"

# Close the dialog as its close box would (there is no window manager here to do it), so that the
# program stops its run and removes its cookie file instead of being killed.
/usr/bin/python3 - "$window" <<'PYTHON'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.l[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PYTHON
wait_for 10 bash -c "! kill -0 ${pids[1]} 2>/dev/null" || echo "screenshot.sh: the program did not close; killing it" >&2
