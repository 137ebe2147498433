#!/usr/bin/env bash
# Builds the Debian package: build/deb/orlapen_<version>_<arch>.deb (installs what is missing).
# dpkg-buildpackage writes its results beside the source tree, so it builds a copy of this
# checkout (tracked files and new files git does not ignore) made under build/deb/; the checkout
# itself stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

out=build/deb
rm -rf "$out"
mkdir -p "$out/orlapen"
git ls-files -z --cached --others --exclude-standard |
    tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$out/orlapen"
(cd "$out/orlapen" && DEB_BUILD_OPTIONS="parallel=$(nproc) nocheck" dpkg-buildpackage -us -uc -b)
ls "$out"/orlapen_*.deb
