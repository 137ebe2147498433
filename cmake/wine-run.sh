#!/usr/bin/env bash
# wine-run.sh WINEPREFIX [PROGRAM.exe [ARGUMENTS...]]
#
# How ctest and gtest_discover_tests() start a Windows program: under Wine in the given prefix
# (made on first use, once even when tests start side by side), quiet, without the Mono and Gecko
# installers, with the program's exit status. Without a program it makes the prefix and starts
# the Wine session, which then stays up until a minute after the last program ended.
#        wine-run.sh --end WINEPREFIX
#
# --end: ends every program of the prefix and its Wine session at once, and returns once the last
# of them is gone (wineserver -k only asks them to go), so that a test leaves nothing running.
set -u

if [ "$1" = --end ]; then
    prefix=$2
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || exit 0 # no session
    # Every process of the prefix carries it in its environment (this script's caller may too).
    of_prefix() {
        local environ entry
        for environ in /proc/[0-9]*/environ; do
            [ "$environ" != "/proc/$$/environ" ] || continue
            # (A process that has ended has no environment to read.)
            { while IFS= read -r -d '' entry; do
                [ "$entry" != "WINEPREFIX=$prefix" ] || return 0
            done <"$environ"; } 2>/dev/null
        done
        return 1
    }
    for _ in $(seq 300); do
        of_prefix || exit 0
        sleep 0.1
    done
    echo "wine-run.sh: programs of $prefix still run after wineserver -k" >&2
    exit 1
fi

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
# Whatever overrides the caller gives, the menu builder stays off: it would write menu entries,
# .desktop files, icons and MIME types into the home of whoever runs the tests (already when
# wineboot makes the prefix). Without Mono and Gecko, no installer asks for them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree,mshtml=;winemenubuilder.exe=d"
# Wine and the libraries under it (fontconfig, PulseAudio, GTK) keep caches and settings under
# HOME and the XDG directories, and Wine links the prefix's Desktop and Documents to the ones
# there: for the tests, a home beside the prefix, which goes with it.
export HOME=$WINEPREFIX.home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
export XDG_CACHE_HOME=$HOME/.cache
mkdir -p "$HOME"
# Wine keeps Windows file names on the Unix side in the locale's character set: under LANG=C, or
# a locale that is not generated here, every name outside ASCII fails as "file not found".
# C.UTF-8 always exists. (A generated zh_CN.UTF-8, say through LOCPATH, also gives code page 936.)
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
    export LC_ALL=C.UTF-8
fi

# Debian's `wine` starts the 32-bit loader whenever wine32 is installed, and this CPU runs that
# loader only under emulation (cmake/emulate-i386.sh, which says so in ORLAPEN_EMULATED_I386).
# Elsewhere the 64-bit loader, as `wine` itself takes it without wine32: it runs every 64-bit program.
wine=(wine)
if [ -z "${ORLAPEN_EMULATED_I386:-}" ] && [ -x /usr/lib/wine/wine64 ]; then
    wine=(/usr/lib/wine/wine64)
    export WINELOADER=/usr/lib/wine/wine64
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || "${wine[@]}" wineboot -i >/dev/null 2>&1
        wineserver -w
    ) 9>"$WINEPREFIX.lock"
fi

if [ $# -eq 0 ]; then
    wineserver -p60 2>/dev/null || true # already running
    "${wine[@]}" cmd /c exit 0 </dev/null >/dev/null 2>&1
    exit 0
fi
exec "${wine[@]}" "$@"
