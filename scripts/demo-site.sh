# Sourced by the demo and measurement scripts: a build that points at the simulated training
# site on a loopback port, and the site itself.

# The training site's address is a build setting, so the demo has a build of its own pointing at
# the simulator's port. The vendor address points there too: the simulator has no update manifest,
# so the start-up check answers "no update" at once.
configure_demo_build() { # port, gui (ON/OFF)
    cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DORLAPEN_SITE_URL="http://127.0.0.1:$1" -DORLAPEN_VENDOR_URL="http://127.0.0.1:$1" \
        -DORLAPEN_BUILD_TESTS=OFF -DORLAPEN_BUILD_BENCH=OFF -DORLAPEN_BUILD_GUI="$2" >/dev/null
}

# Starts build-demo's simulated site on the port (any further arguments go to the simulator,
# e.g. --fault course:503:2), stops it when the calling script exits, and returns once it accepts
# connections. A site this function started before is stopped first.
stop_demo_site() {
    if [ -n "${demo_site_pid:-}" ]; then
        kill "$demo_site_pid" 2>/dev/null || true
        wait "$demo_site_pid" 2>/dev/null || true
        demo_site_pid=
    fi
}
start_demo_site() { # port [simulator arguments...]
    local port=$1
    shift
    stop_demo_site
    build-demo/bin/orlapen-sitesim --port "$port" "$@" >/dev/null &
    demo_site_pid=$!
    trap stop_demo_site EXIT
    for _ in $(seq 50); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "the simulated site did not start on port $port" >&2
    return 1
}
