#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, checks that every narrow
# literal of the program has a code page 936 form, and runs every test: the whole suite (GUI tests
# under a virtual display); the release guide with real builds and start-ups; the install tree,
# the desktop integration and the Debian package (scripts/check-install.sh); the GUI-free tests
# (engine, update, fuzz corpus) again under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer; then the Windows programs cross-built (scripts/build-windows.sh) and their tests
# under Wine, the Windows command-line program beside the Linux one against the simulated site;
# and the 32-bit Windows programs the setup installs and their user stories, 32-bit code under
# QEMU's user-mode emulation. The Windows stages come last: on a machine without the Windows
# libraries, those build in the background meanwhile.
# Whatever python3 comes first in PATH: the tests run with another one there (slow and without
# Debian's modules), so a script that takes it from PATH fails. At the end, the runner's
# ~/.config, ~/.local and ~/.cache must be as they were and no program the tests started may still
# be running (scripts/check-no-trace.py).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage says how long it took, and the last line the whole run, so that a slow stage shows.
started=$SECONDS
stage_started=$SECONDS
stage_name=""
stage() { # the next stage's title; closes the one before with its time
    [ -z "$stage_name" ] || echo "== $stage_name: $((SECONDS - stage_started)) s"
    stage_name=$1
    stage_started=$SECONDS
    [ -z "$stage_name" ] || echo "== $1"
}
run_dir=""
# (No exit status here: a shell ended by a signal runs this trap with the status of its last command.)
trap 'stage ""; echo "== test.sh: $((SECONDS - started)) s in all"; [ -z "$run_dir" ] || rm -rf "$run_dir"' EXIT

stage "install what is missing"
bash scripts/install-deps.sh
bash scripts/install-deps-windows.sh

# From here on, what the run leaves is looked at when it ends: every process it starts inherits
# its mark, and the runner's home directories are recorded as they are now.
run_dir=$(mktemp -d /tmp/orlapen-test-run-XXXXXX)
ORLAPEN_TEST_RUN=${run_dir##*/}
export ORLAPEN_TEST_RUN
/usr/bin/python3 scripts/check-no-trace.py snapshot "$run_dir/before.json"
# Another python3 first in PATH, as pyenv's would be for many users: it takes half a second to
# start and sees none of Debian's modules (gi, Xlib), so whatever still runs "python3" from PATH
# instead of Debian's /usr/bin/python3 is slow and fails.
mkdir "$run_dir/other-python"
cat >"$run_dir/other-python/python3" <<'SH'
#!/bin/sh
sleep 0.5
exec /usr/bin/python3 -I -S "$@"
SH
chmod +x "$run_dir/other-python/python3"
PATH=$run_dir/other-python:$PATH

# The Windows libraries are built from Debian's sources once per machine and architecture (16 to
# 25 minutes each on 2 cores). On a machine without them they build from here on in the background
# at the lowest priority, on the processor time that the Linux stages, all before the Windows ones,
# leave over (the Linux suite's GUI tests mostly wait); each Windows stage then finds its libraries
# ready, or waits for the rest of the build (scripts/windows-deps.sh builds each once, whoever
# asks). With the libraries cached this ends at once. Should it fail, the Windows stage builds them
# again itself, and says why.
(nice -n 19 bash scripts/windows-deps.sh --arch x64 >/dev/null &&
    nice -n 19 bash scripts/windows-deps.sh --arch x86 >/dev/null) 2>"$run_dir/libraries.log" &
libraries=$!

jobs=$(nproc)
# Every build of the run (the Linux and sanitizer builds, the release guide's, the package's, the
# Windows ones) compiles through ccache: a later run, on the same machine, compiles only what
# changed. Its cache is ~/.cache/ccache, beside the Windows libraries'.
# Paths under the checkout count relative to it (and the build directory is no part of the key),
# so that another clone of the tree, CI's say, finds the objects too.
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
# -noreset: Xvfb resets when its last client leaves, and a program that connects during the reset
# (the next test, started as the one before ends) gets no display and fails at random.
xvfb_args="-screen 0 1280x1024x24 -noreset"
# The run's builds carry line tables only (-g1) rather than full debug information: GCC makes the
# same code whatever the level, a failure's report and a debugger still name file and line, and a
# build takes about a third less processor time. (The sanitizer builds add -O1 of their own.)
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
configure() { # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${line_tables[@]}" -DORLAPEN_WERROR=ON \
        "$@" >/dev/null
}

stage "build: everything"
configure build
ninja -C build -j"$jobs"
stage "every narrow literal of the program has a code page 936 form; no layer includes from one above it"
/usr/bin/python3 scripts/check-literals.py build
bash scripts/check-layers.sh
stage "test: everything, the GUI under a virtual display"
(cd build && xvfb-run -a -s "$xvfb_args" ctest --output-on-failure -j"$jobs")

stage "the release guide followed step by step, and the start-ups that must not strand a user"
# Builds the installed program and the next release with a fresh key (in build-release-guide/) and
# runs them on a private X server against a loopback vendor.
/usr/bin/python3 tests/release/release_guide_test.py . build-release-guide

stage "install tree, desktop integration and the Debian package"
bash scripts/package.sh
# No network inside: the default build's update check must not leave the machine.
netns=(unshare --net)
[ "$(id -u)" -eq 0 ] || netns=(unshare --map-root-user --net)
"${netns[@]}" xvfb-run -a -s "$xvfb_args" \
    bash scripts/check-install.sh build build/deb/orlapen_*_*.deb

for san in "address,undefined" "thread"; do
    dir="build-${san%%,*}"
    stage "build and test: engine under -fsanitize=$san"
    configure "$dir" -DORLAPEN_SANITIZE="$san" -DORLAPEN_BUILD_GUI=OFF -DORLAPEN_BUILD_BENCH=OFF
    ninja -C "$dir" -j"$jobs"
    (cd "$dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --output-on-failure -j"$jobs" -L "engine|update|fuzz")
done

# The Linux build's simulated site and its loopback command-line program are the other side of
# the Windows tests.
stage "Windows 64-bit: cross-build (third-party libraries from Debian's sources, cached outside the tree)"
bash scripts/build-windows.sh "${line_tables[@]}" -DORLAPEN_WERROR=ON -DORLAPEN_LINUX_BUILD="$PWD/build"
stage "Windows 64-bit: the whole suite under Wine"
wine_prefix=$(sed -n 's/^ORLAPEN_WINEPREFIX:PATH=//p' build-windows/CMakeCache.txt)
status=0
(cd build-windows && ctest --output-on-failure -j"$jobs") || status=$?
# The tests' shared Wine session stays up a minute after its last program (cmake/wine-run.sh):
# it ends with the stage, as every prefix of a test of its own ends with that test.
[ -z "$wine_prefix" ] || bash cmake/wine-run.sh --end "$wine_prefix" || status=$?
[ "$status" -eq 0 ]

stage "Windows 32-bit: cross-build of the programs the setup installs, and their stories"
wait "$libraries" || echo "the Windows libraries' build in the background failed (below); building them again"
sed 's/^/  (in the background) /' "$run_dir/libraries.log"
bash scripts/build-windows.sh --arch x86 "${line_tables[@]}" -DORLAPEN_WERROR=ON -DORLAPEN_LINUX_BUILD="$PWD/build"
stage "Windows 32-bit: the user stories under Wine, 32-bit code under QEMU (cmake/emulate-i386.sh)"
wine_prefix=$(sed -n 's/^ORLAPEN_WINEPREFIX:PATH=//p' build-windows-x86/CMakeCache.txt)
status=0
(cd build-windows-x86 && ../cmake/emulate-i386.sh ctest --output-on-failure -j"$jobs") || status=$?
# (and the 32-bit Windows 7 prefix of the command-line program's study)
for prefix in "$wine_prefix" "$PWD/build-windows-x86/wine-win32"; do
    [ ! -d "$prefix" ] || bash cmake/wine-run.sh --end "$prefix" || status=$?
done
[ "$status" -eq 0 ]

stage "nothing left behind: the runner's home directories as they were, no program of the run still running"
/usr/bin/python3 scripts/check-no-trace.py compare "$run_dir/before.json"
