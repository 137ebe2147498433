#!/usr/bin/env bash
# Installs the Debian packages that the Windows build needs on top of scripts/install-deps.sh: the
# mingw-w64 cross compiler, Wine to run the programs and tests, and what scripts/windows-deps.sh
# uses to fetch Debian's sources and build the third-party libraries from them.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  # the cross compiler (POSIX threads flavour: std::thread works), windres, objdump
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-tools
  # 64-bit Wine is enough for 64-bit programs
  wine wine64
  # Debian's source packages, checked against the archive's signed index
  dpkg-dev debian-archive-keyring xz-utils
  # the libraries' own builds (CMake for curl and GoogleTest, autotools for libsodium)
  cmake ninja-build make pkg-config autoconf automake libtool
  # the desktop program's icon (drawn from its SVG into a Windows .ico) and the resource checks
  librsvg2-bin icoutils
  # the setup program; Windows code signing of the release (osslsigncode) with the tests'
  # throwaway certificate (openssl)
  nsis osslsigncode openssl
  # the desktop program's tests: a virtual display, real input, a Chinese locale for Wine, the
  # clipboard as a user's copy leaves it, a look at the notification area's icons
  xvfb xdotool locales xclip imagemagick
  # the fake servers of the checks
  python3
)

bash "$(dirname "$0")/apt-install-missing.sh" "${PACKAGES[@]}"
