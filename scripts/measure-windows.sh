#!/usr/bin/env bash
# Prints the Windows command-line program's figures beside the Linux one's: demo runs against the
# same simulated site, each as the wall time from its first request to its summary line (so Wine's
# own start-up does not count) against the pacing floor. Release builds of both.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
linux=build-measure-linux
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAPEN_BUILD_GUI=OFF \
    -DORLAPEN_BUILD_BENCH=OFF >/dev/null
ninja -C "$linux" orlapen-sitesim orlapen-cli-loopback
bash scripts/build-windows.sh -DCMAKE_BUILD_TYPE=Release
port=$(sed -n 's/^ORLAPEN_LOOPBACK_PORT:[A-Z]*=//p' build-windows/CMakeCache.txt)

python3 tests/wine/demo_test.py bench --site "$linux/bin/orlapen-sitesim" \
    --linux "$linux/bin/orlapen-cli-loopback" --port "$port" \
    -- bash cmake/wine-run.sh "$PWD/build-windows/wine" build-windows/bin/orlapen-cli-loopback.exe
