#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated training site on loopback and studies
# its demo account (demo / demo123): in the desktop window when a display is present (type the
# account and password, press Start), otherwise to the end with the command-line front end.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-site.sh

bash scripts/install-deps.sh

port=${ORLAPEN_DEMO_PORT:-18080}
gui=OFF
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && gui=ON
configure_demo_build "$port" "$gui"
targets=(orlapen-cli orlapen-sitesim)
[ "$gui" = ON ] && targets+=(orlapen)
ninja -C build-demo "${targets[@]}"

# ORLAPEN_DEMO_SITE_ARGS: faults for the site to show, e.g. "--fault course:503:2".
# shellcheck disable=SC2086
start_demo_site "$port" ${ORLAPEN_DEMO_SITE_ARGS:-}
if [ "$gui" = ON ]; then
    echo "Demo account: demo / demo123 — type them into the window and press 开始学习 (Start)."
    build-demo/bin/orlapen
else
    echo demo123 | build-demo/bin/orlapen-cli demo
fi
