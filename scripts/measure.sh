#!/usr/bin/env bash
# Prints the project's figures: the text routines against memcpy / string_view::find, a whole
# demo run against its pacing floor, and the peak resident memory of orlapen-cli over the demo.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAPEN_BUILD_TESTS=OFF \
    -DORLAPEN_BUILD_GUI=OFF >/dev/null
ninja -C build-bench orlapen_bench
build-bench/bin/orlapen_bench --benchmark_min_time=0.5

port=${ORLAPEN_DEMO_PORT:-18080}
cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DORLAPEN_SITE_URL="http://127.0.0.1:$port" -DORLAPEN_BUILD_TESTS=OFF -DORLAPEN_BUILD_BENCH=OFF \
    -DORLAPEN_BUILD_GUI=OFF >/dev/null
ninja -C build-demo orlapen-cli orlapen-sitesim
build-demo/bin/orlapen-sitesim --port "$port" >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done
echo demo123 | /usr/bin/time -f "orlapen-cli demo run: peak RSS %M KiB, wall %e s" \
    build-demo/bin/orlapen-cli demo >/dev/null
