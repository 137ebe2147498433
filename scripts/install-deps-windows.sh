#!/usr/bin/env bash
# Installs the Debian packages that the Windows build needs on top of scripts/install-deps.sh: the
# mingw-w64 cross compilers (64- and 32-bit), Wine to run the programs and tests, QEMU's user-mode
# emulator for the 32-bit programs, and what scripts/windows-deps.sh uses to fetch Debian's
# sources and build the third-party libraries from them.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
here=$(dirname "$0")

PACKAGES=(
  # the cross compilers (POSIX threads flavour: std::thread works), windres, objdump
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-tools
  # 64-bit Wine for the 64-bit programs; wine32 (i386) for the 32-bit ones, which this CPU runs
  # only under QEMU's user-mode emulation (cmake/wine32-run.sh)
  wine wine64 wine32:i386
  # Debian's source packages, checked against the archive's signed index
  dpkg-dev debian-archive-keyring xz-utils
  # the libraries' own builds (CMake for curl and GoogleTest, autotools for libsodium)
  cmake ninja-build make pkg-config autoconf automake libtool ccache
  # the desktop program's icon (drawn from its SVG into a Windows .ico) and the resource checks
  librsvg2-bin icoutils
  # the setup program; Windows code signing of the release (osslsigncode) with the tests'
  # throwaway certificate (openssl)
  nsis osslsigncode openssl
  # the desktop program's tests: a virtual display, real input, a Chinese locale for Wine, the
  # clipboard as a user's copy leaves it, a look at the notification area's icons
  xvfb xdotool locales xclip imagemagick
  # the private namespaces of the 32-bit runs (unshare, mount), and the Wine tests' loopbacks of
  # their own (ip)
  util-linux mount iproute2
  # the fake servers of the checks
  python3
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
# wine32 is an i386 package: dpkg must know that architecture before apt can see it.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  $SUDO rm -f /var/lib/apt/periodic/update-success-stamp
  $SUDO apt-get update
fi
# Bookworm's QEMU 7.2 cannot give Wine its address space; backports' 10.x can. Only qemu-user is
# taken from there (apt's default keeps every other package on bookworm).
backports=/etc/apt/sources.list.d/orlapen-bookworm-backports.list
if ! apt-cache policy 2>/dev/null | grep -q 'bookworm-backports'; then
  echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-backports main" |
    $SUDO tee "$backports" >/dev/null
  $SUDO apt-get update
fi

bash "$here/apt-install-missing.sh" "${PACKAGES[@]}"
# qemu-user from backports, once: the test looks for the version, not just the package.
if ! dpkg-query -W -f='${Version}' qemu-user 2>/dev/null | grep -q '^1:\(9\|[1-9][0-9]\)\.'; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends -t bookworm-backports qemu-user
fi
