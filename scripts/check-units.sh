#!/usr/bin/env bash
# Checks the systemd user units of scheduled runs in an install tree, the way systemd reads them:
#   bash scripts/check-units.sh ROOT
# ROOT holds usr/bin/orlapen-cli and usr/lib/systemd/user/orlapen-study@.{service,timer}: the
# DESTDIR of `cmake --install --prefix /usr`, or an unpacked package. `systemd-analyze verify`
# runs as the user manager would on an instance of each template, an account name that needs
# escaping included, and must pass without a single warning; the service's command line is run by
# the tree's orlapen-cli.
set -euo pipefail

root=$(realpath "$1")
units=$root/usr/lib/systemd/user
service=$units/orlapen-study@.service
timer=$units/orlapen-study@.timer
fail() { echo "check-units: $*" >&2; exit 1; }

[ -f "$service" ] && [ -f "$timer" ] || fail "no orlapen-study@ units under $units"
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
[ "$exec_start" = "/usr/bin/orlapen-cli --unattended %I" ] ||
    fail "the service runs '$exec_start', not the installed orlapen-cli unattended"
for setting in OnCalendar=daily Persistent=true WantedBy=timers.target; do
    grep -qx "$setting" "$timer" || fail "the timer lacks $setting"
done
grep -q '^RandomizedDelaySec=' "$timer" || fail "the timer has no randomised delay"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/runtime"
mkdir "$scratch/units"
# verify checks that the command exists, so the scratch copy names the tree's own orlapen-cli.
sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$service" >"$scratch/units/orlapen-study@.service"
cp "$timer" "$scratch/units/"

for account in demo '张 三'; do
    paths=()
    for kind in service timer; do
        instance=$(systemd-escape --template="orlapen-study@.$kind" "$account")
        ln -s "orlapen-study@.$kind" "$scratch/units/$instance"
        paths+=("$scratch/units/$instance")
    done
    echo "== systemd-analyze verify --user ${paths[*]##*/}"
    # The user manager wants a runtime directory of its own even when it only reads units.
    if ! output=$(XDG_RUNTIME_DIR=$scratch/runtime systemd-analyze verify --user --man=no "${paths[@]}" 2>&1) ||
        [ -n "$output" ]; then
        fail "systemd-analyze verify: ${output:-failed}"
    fi
done
# verify does not read the command's arguments: the tree's orlapen-cli runs the service's line
# itself, with nobody to ask and no keyring (no session bus), and must fail the account at once
# with a line saying why (in the run log too), not with a usage error or a wait for a password.
command=${exec_start//%I/demo}
echo "== $command, with no stored password"
status=0
# shellcheck disable=SC2086 # split into words as systemd splits the line
output=$(env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime" \
    XDG_STATE_HOME="$scratch/state" timeout 30 "$root"${command%% *} ${command#* } </dev/null 2>&1) || status=$?
echo "$output"
[ "$status" -eq 1 ] || fail "the service's command ended with status $status, not 1 (no stored password)"
grep -q '^\[[0-9:]*\] 账号 demo：.*未登录' <<<"$output" || fail "the service's command said nothing of the account"
grep -qs '账号 demo：.*未登录' "$scratch"/state/orlapen/logs/*.log ||
    fail "the service's command left no line in the run log"

echo "check-units: both units pass systemd-analyze verify, and the service's command runs"
