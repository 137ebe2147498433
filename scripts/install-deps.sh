#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  # a later run compiles only what changed: every build of the test command goes through it
  ccache
  libcurl4-openssl-dev
  libwxgtk3.2-dev
  libsodium-dev uuid-dev
  # remembered passwords: libsecret, and a Secret Service (GNOME Keyring) with its command-line
  # client for the tests
  libsecret-1-dev gnome-keyring libsecret-tools
  libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth fonts-wqy-microhei
  clang libclang-rt-14-dev
  imagemagick time python3
  xdotool
  # the window manager's close request sent to a program under test (tests/support/close_window.py)
  python3-xlib
  # GUI tests: a private session bus with a recording notification service
  dbus-daemon dbus-bin python3-gi gir1.2-glib-2.0
  # GUI tests: what GTK shows of a widget (a masked entry, a message box's text)
  libgtk-3-dev
  # install tree, desktop integration and the Debian package
  librsvg2-bin
  debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream
  gir1.2-gtk-3.0 hicolor-icon-theme strace
  # the scheduled-run units: systemd-analyze verify, systemd-escape
  systemd
)

bash "$(dirname "$0")/apt-install-missing.sh" "${PACKAGES[@]}"
