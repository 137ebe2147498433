#!/usr/bin/env bash
# Builds the Windows programs (64-bit, Windows 7 SP1 and later) into build-windows/bin/ with
# Debian's mingw-w64: installs what is missing, builds the third-party libraries when the cache
# lacks them (scripts/windows-deps.sh), readies the Wine prefix the tests run in, configures with
# the `windows` preset and builds. Every argument goes to CMake's configure step:
#
#   bash scripts/build-windows.sh -DORLAPEN_SITE_URL=http://training.example.com
#   (cd build-windows && ctest)          # the tests, under Wine
#
# Then checks that every program needs only DLLs that come with Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
took() { # stage name, start in ms
    local ms=$(( $(now_ms) - $2 ))
    printf 'build-windows: %-22s %4d.%d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100)) >&2
}

t0=$(now_ms)
prefix=$(bash scripts/windows-deps.sh)
took "libraries" "$t0"

t0=$(now_ms)
bash cmake/wine-run.sh "$PWD/$build/wine"
took "wine prefix" "$t0"

launchers=()
if command -v ccache >/dev/null; then
    launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
t0=$(now_ms)
cmake --preset windows -DORLAPEN_MINGW_DEPS="$prefix" -DORLAPEN_WINEPREFIX="$PWD/$build/wine" \
    "${launchers[@]}" "$@"
took "configure" "$t0"

t0=$(now_ms)
cmake --build --preset windows -j "$(nproc)"
took "build" "$t0"

bash scripts/check-windows-imports.sh "$build/bin"
