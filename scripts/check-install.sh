#!/usr/bin/env bash
# Checks what a user installs, the way distributions check it:
#   bash scripts/check-install.sh BUILD_DIR PACKAGE.deb
# BUILD_DIR is a default build (self-update on); PACKAGE.deb comes from scripts/package.sh.
# - `cmake --install BUILD_DIR --prefix /usr --strip` into a scratch DESTDIR gives exactly the
#   tree below, and the desktop entry, the metainfo and the systemd user units there pass their
#   validators;
# - the installed orlapen-cli tells its version, the installed orlapen opens its window, and the
#   desktop entry's icon is found through the hicolor theme of the install tree;
# - lintian finds no error in the package; the packaged orlapen opens its window without trying
#   the network (self-update off), where a run of orlapen-cli is seen to try it.
# Needs a display and no network: run it as `unshare -n xvfb-run -a bash scripts/check-install.sh ...`.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "$1")
deb=$(realpath "$2")
app_id=org.orlapen.Orlapen
: "${DISPLAY:?run under xvfb-run}"

expected_tree="./usr/bin/orlapen
./usr/bin/orlapen-cli
./usr/lib/systemd/user/orlapen-study@.service
./usr/lib/systemd/user/orlapen-study@.timer
./usr/share/applications/$app_id.desktop
./usr/share/icons/hicolor/128x128/apps/$app_id.png
./usr/share/icons/hicolor/16x16/apps/$app_id.png
./usr/share/icons/hicolor/256x256/apps/$app_id.png
./usr/share/icons/hicolor/32x32/apps/$app_id.png
./usr/share/icons/hicolor/48x48/apps/$app_id.png
./usr/share/icons/hicolor/64x64/apps/$app_id.png
./usr/share/icons/hicolor/scalable/apps/$app_id.svg
./usr/share/man/man1/orlapen-cli.1
./usr/share/man/man1/orlapen.1
./usr/share/metainfo/$app_id.metainfo.xml"

fail() { echo "check-install: $*" >&2; exit 1; }

# Starts the desktop entry's Exec line of install ROOT as a menu would (programs looked up in
# ROOT's bin/ first) under strace, waits for its visible window (found by its WM_CLASS, which the
# entry names in StartupWMClass), closes it, and prints the Internet connection attempts it made.
window_and_connects() { # root, trace file
    local root=$1 trace=$2 exec_line program tracer window
    exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app_id.desktop")
    program=$(PATH=$root/usr/bin:$PATH command -v "${exec_line%% *}")
    [ "$program" = "$root/usr/bin/orlapen" ] || fail "Exec=$exec_line starts $program, not the installed orlapen"
    # The window notes in the state directory when it opened, and reads the remembered account from
    # the configuration directory: both in scratch, beside the install root, never the runner's.
    # shellcheck disable=SC2086 # the Exec line is split into words as a menu splits it
    PATH=$root/usr/bin:$PATH XDG_STATE_HOME=$root.state XDG_CONFIG_HOME=$root.config \
        strace -f -qq -e trace=connect -o "$trace" $exec_line &
    tracer=$!
    if ! window=$(timeout 60 xdotool search --sync --onlyvisible --classname '^orlapen$' | head -1); then
        kill "$tracer" 2>/dev/null || true
        fail "Exec=$exec_line opened no window"
    fi
    # The program, not strace, gets the signal: strace would only detach from it.
    kill -TERM "$(xdotool getwindowpid "$window")"
    wait "$tracer" || true
    grep -E 'AF_INET6?[,}]' "$trace" || true
}

stage=$build/install-check
rm -rf "$stage"
mkdir -p "$stage"

echo "== cmake --install $build --prefix /usr --strip, DESTDIR=$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null
tree=$(cd "$stage" && find . -type f -o -type l | LC_ALL=C sort)
echo "$tree"
diff <(echo "$expected_tree") <(echo "$tree") || fail "the installed tree differs from the expected one (< expected, > installed)"
for program in orlapen orlapen-cli; do
    file "$stage/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done

echo "== desktop-file-validate"
desktop-file-validate "$stage/usr/share/applications/$app_id.desktop"
echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$stage/usr/share/metainfo/$app_id.metainfo.xml"
echo "== manual pages"
for page in "$stage"/usr/share/man/man1/*.1; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== systemd user units"
bash scripts/check-units.sh "$stage"

echo "== installed orlapen-cli --version"
version=$("$stage/usr/bin/orlapen-cli" --version)
echo "$version"
[[ $version =~ ^orlapen-cli\ v[0-9]{8}$ ]] || fail "unexpected version line: $version"

echo "== the desktop entry's icon through the hicolor theme"
icon=$(sed -n 's/^Icon=//p' "$stage/usr/share/applications/$app_id.desktop")
# The install tree comes first among the data directories, as /usr/local/share does on a desktop;
# the hicolor theme's index.theme comes from /usr/share (package hicolor-icon-theme). The system
# interpreter, because python3-gi is a Debian package that another python3 on PATH may not see.
XDG_DATA_DIRS=$stage/usr/share:/usr/share /usr/bin/python3 - "$icon" "$stage" <<'PY'
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk

name, stage = sys.argv[1], sys.argv[2]
theme = Gtk.IconTheme.get_default()
wanted = [(size, f"/hicolor/{size}x{size}/apps/{name}.png", 0) for size in (16, 32, 48, 64, 128, 256)]
wanted.append((96, f"/hicolor/scalable/apps/{name}.svg", Gtk.IconLookupFlags.FORCE_SVG))
for size, suffix, flags in wanted:
    info = theme.lookup_icon(name, size, flags)
    found = info.get_filename() if info else None
    print(f"{size:4} px: {found}")
    if found != stage + "/usr/share/icons" + suffix:
        sys.exit(f"icon {name} at {size} px: expected {stage}/usr/share/icons{suffix}, theme gave {found}")
PY

echo "== the desktop entry's Exec line opens the installed window"
# A default build asks the vendor only when it trusts a key (the default trusts none), so what it
# tries is shown, not required.
window_and_connects "$stage" "$stage/orlapen.strace"

echo "== the tracing sees connection attempts: the installed orlapen-cli looking for its site"
# The control for the packaged program's check below: a run resolves the site's name, which
# connects to the resolver even without a network. Its run log goes to a scratch directory.
XDG_STATE_HOME=$stage/state strace -f -qq -e trace=connect -o "$stage/cli.strace" \
    "$stage/usr/bin/orlapen-cli" demo <<<"not-a-password" >/dev/null 2>&1 || true
grep -qE 'AF_INET6?[,}]' "$stage/cli.strace" || fail "orlapen-cli made no connection attempt: is this check blind?"

echo "== lintian $(basename "$deb")"
# Lintian leaves a database file of its ELF findings in its temporary folder: here, not in /tmp.
mkdir -p "$stage/lintian-tmp"
TMPDIR=$stage/lintian-tmp lintian --info --display-info --pedantic --fail-on error "$deb"
echo "== package dependencies (from shlibdeps)"
dpkg-deb --field "$deb" Depends
echo "== package contents"
dpkg-deb --contents "$deb" | awk '{print $6}'

unpacked=$build/package-check
rm -rf "$unpacked"
dpkg-deb --extract "$deb" "$unpacked"
echo "== packaged systemd user units"
bash scripts/check-units.sh "$unpacked"
echo "== packaged orlapen-cli --version"
"$unpacked/usr/bin/orlapen-cli" --version
echo "== the packaged entry's Exec line opens the window without trying the network (self-update off)"
connects=$(window_and_connects "$unpacked" "$unpacked/orlapen.strace")
[ -z "$connects" ] || fail "the packaged program tried the network: $connects"
echo "check-install: all checks passed"
