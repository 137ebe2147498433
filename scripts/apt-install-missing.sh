#!/usr/bin/env bash
# apt-install-missing.sh PACKAGE...: installs those of the Debian packages that are not installed
# yet (as root, or through sudo); does nothing when every one is there. The one install step of
# scripts/install-deps.sh and scripts/install-deps-windows.sh.
set -euo pipefail

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
