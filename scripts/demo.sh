#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated training site on loopback and studies
# its demo account (demo / demo123) to the end with the command-line front end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# The training site's address is a build setting, so the demo has a build of its own that
# points at the simulator's port.
port=${ORLAPEN_DEMO_PORT:-18080}
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORLAPEN_SITE_URL="http://127.0.0.1:$port" -DORLAPEN_BUILD_TESTS=OFF -DORLAPEN_BUILD_BENCH=OFF \
    -DORLAPEN_BUILD_GUI=OFF >/dev/null
ninja -C build-demo orlapen-cli orlapen-sitesim

build-demo/bin/orlapen-sitesim --port "$port" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

echo demo123 | build-demo/bin/orlapen-cli demo
