#!/usr/bin/env bash
# Prints the Windows programs' figures: the command-line program's demo runs beside the Linux
# one's against the same simulated site, each as the wall time from its first request to its
# summary line (so Wine's own start-up does not count) against the pacing floor, Release builds of
# both; then the desktop program's size and time to its window beside a minimal wxWidgets program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
linux=build-measure-linux
cmake -S . -B "$linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAPEN_BUILD_GUI=OFF \
    -DORLAPEN_BUILD_BENCH=OFF >/dev/null
ninja -C "$linux" orlapen-sitesim orlapen-cli-loopback
bash scripts/build-windows.sh -DCMAKE_BUILD_TYPE=Release
port=$(sed -n 's/^ORLAPEN_LOOPBACK_PORT:[A-Z]*=//p' build-windows/CMakeCache.txt)

/usr/bin/python3 tests/wine/demo_test.py bench --site "$linux/bin/orlapen-sitesim" \
    --linux "$linux/bin/orlapen-cli-loopback" --port "$port" \
    -- bash cmake/wine-run.sh "$PWD/build-windows/wine" build-windows/bin/orlapen-cli-loopback.exe

# The desktop program beside a minimal wxWidgets dialog program built the same way: file size and
# time from start to a shown window under Wine.
/usr/bin/python3 tests/wine/start_bench.py --program build-windows/bin/orlapen.exe \
    --minimal build-windows/bin/minimal-dialog.exe --wine-run cmake/wine-run.sh

# The desktop program's start to its main window with a silent vendor, a vendor with nothing newer
# and without a trusted key, side by side: the test build that trusts the update tests' key and asks
# the loopback port, and the loopback build without a key.
/usr/bin/python3 bench/windows/start_to_window.py --checking build-windows/bin/orlapen-update-loopback.exe \
    --off build-windows/bin/orlapen-loopback.exe --port "$port" --wine-run cmake/wine-run.sh
