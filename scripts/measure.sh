#!/usr/bin/env bash
# Prints the project's figures: a whole demo run against its pacing floor, and the peak resident
# memory of orlapen-cli over the demo and against a site that sends endless, huge or
# cookie-flooded answers.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/demo-site.sh

bash scripts/install-deps.sh

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAPEN_BUILD_TESTS=OFF \
    -DORLAPEN_BUILD_GUI=OFF >/dev/null
ninja -C build-bench orlapen_bench
build-bench/bin/orlapen_bench --benchmark_min_time=0.5

port=${ORLAPEN_DEMO_PORT:-18080}
configure_demo_build "$port" OFF
ninja -C build-demo orlapen-cli orlapen-sitesim
start_demo_site "$port"
echo demo123 | /usr/bin/time -f "orlapen-cli demo run: peak RSS %M KiB, wall %e s" \
    build-demo/bin/orlapen-cli demo >/dev/null

# Peak memory of a whole run against a site that sends too much: the bound is 64 MB whatever comes.
for fault in course:endless course:huge course:cookies list:endless postback:endless; do
    start_demo_site "$port" --fault "$fault"
    echo demo123 | /usr/bin/time -f "orlapen-cli against --fault $fault: peak RSS %M KiB, wall %e s, exit %x" \
        build-demo/bin/orlapen-cli demo >/dev/null || true
done

# The desktop program's start to its main window: a vendor that never answers, one that answers
# "nothing newer", and a build with updates off, side by side (bench/start_to_window.py). The
# checking build trusts a throwaway key and asks a loopback vendor.
vendor_port=$((port + 1))
ninja -C build-demo orlapen-sign
key_dir=$(mktemp -d)
public_key=$(build-demo/bin/orlapen-sign keygen "$key_dir/start-bench.key")
rm -rf "$key_dir"
for variant in checking off; do
    if [ "$variant" = checking ]; then update=ON; else update=OFF; fi
    cmake -S . -B "build-start-$variant" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLAPEN_BUILD_TESTS=OFF \
        -DORLAPEN_BUILD_BENCH=OFF -DORLAPEN_SELF_UPDATE="$update" \
        -DORLAPEN_VENDOR_URL="http://127.0.0.1:$vendor_port" -DORLAPEN_VENDOR_KEYS="$public_key" >/dev/null
    ninja -C "build-start-$variant" orlapen
done
/usr/bin/python3 bench/start_to_window.py --checking build-start-checking/bin/orlapen \
    --off build-start-off/bin/orlapen --port "$vendor_port"
