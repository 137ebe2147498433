#!/usr/bin/env bash
# wine-run.sh WINEPREFIX [PROGRAM.exe [ARGUMENTS...]]
#
# How ctest and gtest_discover_tests() start a Windows program: under Wine in the given prefix
# (made on first use, once even when tests start side by side), quiet, without the Mono and Gecko
# installers, with the program's exit status. Without a program it makes the prefix and starts
# the Wine session, which then stays up until a minute after the last program ended.
set -u

export WINEPREFIX=$1
shift
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree,mshtml=}
# Wine keeps Windows file names on the Unix side in the locale's character set: under LANG=C, or
# a locale that is not generated here, every name outside ASCII fails as "file not found".
# C.UTF-8 always exists. (A generated zh_CN.UTF-8, say through LOCPATH, also gives code page 936.)
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
    export LC_ALL=C.UTF-8
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
        wineserver -w
    ) 9>"$WINEPREFIX.lock"
fi

if [ $# -eq 0 ]; then
    wineserver -p60 2>/dev/null || true # already running
    wine cmd /c exit 0 </dev/null >/dev/null 2>&1
    exit 0
fi
exec wine "$@"
