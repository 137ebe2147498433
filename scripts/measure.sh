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
