#!/usr/bin/env bash
# private-loopback.sh COMMAND [ARGUMENTS...]
#
# Runs COMMAND in a network namespace of its own in which the loopback interface is up and is the
# only one: the simulated site and vendor that a test starts on the loopback port are then its own,
# and tests built for the same port run side by side. A caller who is not root becomes root of a
# user namespace of its own first (the caller's id mapped to 0, as under cmake/emulate-i386.sh).
# Wine's server opens a program's sockets itself, so a test inside may only use Wine prefixes
# whose session it starts there (a fresh prefix of its own).
#
#   private-loopback.sh --check    exits 0 when this machine lets a test have a loopback of its own
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGUMENTS...] | --check" >&2; exit 2; }

if [ "${1:-}" = --inside ]; then
    shift
    ip link set lo up
    exec "$@"
fi
if [ "$1" = --check ]; then
    set -- true
fi

# (PATH lookups for `unshare` and `ip`: util-linux and iproute2, scripts/install-deps-windows.sh.)
namespaces=(--net)
[ "$(id -u)" -eq 0 ] || namespaces=(--user --map-root-user --net)
exec unshare "${namespaces[@]}" -- "$0" --inside "$@"
