#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated training site on loopback and studies
# its demo account (demo / demo123): in the desktop window when a display is present (type the
# account and password, press Start), otherwise to the end with the command-line front end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The training site's address is a build setting, so the demo has a build of its own that points
# at the simulator's port. The vendor address points there too: the simulator has no update
# manifest, so the start-up check answers "no update" at once.
port=${ORLAPEN_DEMO_PORT:-18080}
gui=OFF
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && gui=ON
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORLAPEN_SITE_URL="http://127.0.0.1:$port" -DORLAPEN_VENDOR_URL="http://127.0.0.1:$port" \
    -DORLAPEN_BUILD_TESTS=OFF -DORLAPEN_BUILD_BENCH=OFF -DORLAPEN_BUILD_GUI=$gui >/dev/null
targets=(orlapen-cli orlapen-sitesim)
[ "$gui" = ON ] && targets+=(orlapen)
ninja -C build-demo "${targets[@]}"

build-demo/bin/orlapen-sitesim --port "$port" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

if [ "$gui" = ON ]; then
    echo "Demo account: demo / demo123 — type them into the window and press 开始学习 (Start)."
    build-demo/bin/orlapen
else
    echo demo123 | build-demo/bin/orlapen-cli demo
fi
