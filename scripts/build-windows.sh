#!/usr/bin/env bash
# Builds the Windows programs (Windows 7 SP1 and later) with Debian's mingw-w64: installs what is
# missing, builds the third-party libraries when the cache lacks them (scripts/windows-deps.sh),
# readies the Wine prefix the tests run in, configures and builds. Then checks that every program
# needs only what comes with Windows 7 SP1.
#
#   bash scripts/build-windows.sh [ARGUMENTS...]            64-bit, the whole suite: build-windows/
#   bash scripts/build-windows.sh --arch x86 [ARGUMENTS...] 32-bit, the programs the setup installs
#                                                           and their user stories: build-windows-x86/
#   (cd build-windows && ctest)                             the tests, under Wine
#   (cd build-windows-x86 && ../cmake/emulate-i386.sh ctest)  the same, 32-bit code under QEMU
#
# Every other argument goes to CMake's configure step:
#   bash scripts/build-windows.sh -DORLAPEN_SITE_URL=http://training.example.com
set -euo pipefail
cd "$(dirname "$0")/.."

arch=x64
if [ "${1:-}" = --arch ]; then
    arch=${2:?--arch x64 or x86}
    shift 2
fi
case "$arch" in
    x64) preset=windows ;;
    x86) preset=windows-x86 ;;
    *) echo "build-windows.sh: --arch is x64 or x86, not '$arch'" >&2; exit 2 ;;
esac
build=build-$preset
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
took() { # stage name, start in ms
    local ms=$(( $(now_ms) - $2 ))
    printf 'build-windows: %-22s %4d.%d s\n' "$1" $((ms / 1000)) $((ms % 1000 / 100)) >&2
}

t0=$(now_ms)
prefix=$(bash scripts/windows-deps.sh --arch "$arch")
took "libraries ($arch)" "$t0"

# The 32-bit build's prefix is made with the emulation on (a 64-bit prefix: Windows on WoW64).
emulate=()
[ "$arch" = x64 ] || emulate=(cmake/emulate-i386.sh)
t0=$(now_ms)
"${emulate[@]}" bash cmake/wine-run.sh "$PWD/$build/wine"
took "wine prefix" "$t0"

launchers=()
if command -v ccache >/dev/null; then
    launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
t0=$(now_ms)
cmake --preset "$preset" -DORLAPEN_MINGW_DEPS="$prefix" -DORLAPEN_WINEPREFIX="$PWD/$build/wine" \
    "${launchers[@]}" "$@"
took "configure" "$t0"

t0=$(now_ms)
cmake --build --preset "$preset" -j "$(nproc)"
took "build" "$t0"

bash scripts/check-windows-imports.sh "$build/bin"
