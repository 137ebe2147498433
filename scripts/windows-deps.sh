#!/usr/bin/env bash
# Builds the third-party libraries of the Windows programs from Debian 12's own source packages
# (curl, libsodium, wxWidgets, googletest, cpp-httplib, Debian's patches applied) as static libraries for
# 64-bit (x86_64-w64-mingw32) or 32-bit (i686-w64-mingw32) Windows 7 SP1 and later, into a prefix
# in the user's cache:
#
#   ${XDG_CACHE_HOME:-~/.cache}/orlapen/mingw-deps/KEY
#
# KEY is a hash of the architecture, the source package versions, this script, the toolchain file
# and the compiler packages' versions, so a second run finds the prefix and only refreshes the
# package index.
# Prefixes under keys no longer in use stay until removed by hand.
# Prints the prefix on standard output; the stages and their times go to standard error, the
# tools' own output to a log (its end is shown when a stage fails).
#
#   windows-deps.sh [--arch x64|x86]                 install what is missing, fetch and build when
#                                                    the cache lacks it (x64 unless told)
#   windows-deps.sh [--arch x64|x86] --print-prefix  print the prefix already built, without network
#                                                    or build; fails when there is none (the
#                                                    toolchain file asks this)
set -euo pipefail

# Everything is inside main, which bash reads whole before running it: editing this file while
# a build runs cannot change the running build.
main() {

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orlapen
apt_dir=$cache/debian-src
deps_dir=$cache/mingw-deps
packages=(curl libsodium wxwidgets3.2 googletest cpp-httplib)
windows_defines="-D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -DUNICODE -D_UNICODE"

print_only=false
arch=x64
while [ $# -gt 0 ]; do
    case "$1" in
        --print-prefix) print_only=true ;;
        --arch) arch=${2:-}; shift ;;
        *) echo "usage: $0 [--arch x64|x86] [--print-prefix]" >&2; exit 2 ;;
    esac
    shift
done
case "$arch" in
    x64) triple=x86_64-w64-mingw32; compiler_packages=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev) ;;
    x86) triple=i686-w64-mingw32; compiler_packages=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix mingw-w64-i686-dev) ;;
    *) echo "$0: --arch is x64 or x86, not '$arch'" >&2; exit 2 ;;
esac

say() { echo "windows-deps: $*" >&2; }

mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache" "$deps_dir"
log=$(mktemp "$deps_dir/log.XXXXXX")
work=""
prefix=""
cleanup() {
    rm -f "$log"
    [ -z "$work" ] || rm -rf "$work"
    # A build that stopped half-way leaves no prefix behind.
    if [ -n "$work" ] && [ ! -f "$prefix/BUILDINFO" ]; then rm -rf "$prefix"; fi
}
trap cleanup EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
started=$(now_ms)

# stage NAME COMMAND...: runs COMMAND with its output in the log and reports how long it took.
# COMMAND runs with errexit of its own (a bare `if ! COMMAND` would switch it off inside).
stage() {
    local name=$1
    shift
    local t0 status
    t0=$(now_ms)
    set +e
    (set -e; "$@") >>"$log" 2>&1
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        cp "$log" "$deps_dir/failed.log"
        say "$name failed; the end of its output (all of it in $deps_dir/failed.log):"
        tail -n 40 "$log" >&2
        return 1
    fi
    local ms=$(( $(now_ms) - t0 ))
    printf 'windows-deps: %-22s %4d.%d s\n' "$name" $((ms / 1000)) $((ms % 1000 / 100)) >&2
}

# ---- Debian's source index, apart from the system's apt configuration --------------------------
# Bookworm with its point-release and security updates: the versions a Debian 12 machine runs.
cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm-updates main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security bookworm-security main
EOF
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
# apt hands downloads to its _apt user, which cannot enter a home directory; root keeps them.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

if ! $print_only; then
    stage "packages" bash "$root/scripts/install-deps-windows.sh"
    if ls "$apt_dir"/lists/*_Sources* >/dev/null 2>&1; then
        stage "source index" apt-get "${apt_opts[@]}" update ||
            say "keeping the source index of the last run"
    else
        stage "source index" apt-get "${apt_opts[@]}" update
    fi
fi

# The .dsc file names that `apt-get source` would fetch carry the exact versions.
dsc_names() {
    apt-get "${apt_opts[@]}" source --print-uris "${packages[@]}" 2>/dev/null |
        sed -n "s/^'[^']*' \([^ ]*\.dsc\) .*/\1/p"
}
mapfile -t dscs < <(dsc_names)
if [ ${#dscs[@]} -ne ${#packages[@]} ]; then
    say "Debian's source index does not list ${packages[*]} (run $0 without options to fetch it)"
    exit 1
fi

compiler=$(dpkg-query -W -f='${Package} ${Version}\n' "${compiler_packages[@]}" 2>/dev/null || true)
key=$( {
    echo "$triple"
    printf '%s\n' "${dscs[@]}"
    echo "$compiler"
    sha256sum "$root/scripts/windows-deps.sh" "$root/cmake/mingw-w64.cmake" | cut -d' ' -f1
} | sha256sum | cut -c1-16)
prefix=$deps_dir/$key

if $print_only; then
    [ -f "$prefix/BUILDINFO" ] || { say "no libraries built for key $key yet: run $0"; exit 1; }
    echo "$prefix"
    exit 0
fi

# One build per key at a time; whoever waited finds the prefix complete.
exec 9>"$deps_dir/$key.lock"
flock 9
if [ -f "$prefix/BUILDINFO" ]; then
    say "cached: $prefix"
    echo "$prefix"
    exit 0
fi
say "building into $prefix (key $key): ${dscs[*]}"
rm -rf "$prefix"
work=$(mktemp -d "$deps_dir/build.XXXXXX")
jobs=$(nproc)

# ---- Sources: apt checks every file against the archive's signed index ------------------------
fetch() { (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "${packages[@]}"); }
stage "download" fetch

unpack() { # applies every patch of debian/patches/series
    local dsc
    mkdir -p "$work/src"
    for dsc in "${dscs[@]}"; do
        dpkg-source -x "$work/$dsc" "$work/src/${dsc%%_*}"
    done
    # Debian's series ends with the patches that rename the library for its GnuTLS and NSS
    # flavours; its rules take them off again for the OpenSSL libcurl4, and so do we.
    local p
    for p in 99_nss.patch 90_gnutls.patch; do
        if grep -qx "$p" "$work/src/curl/debian/patches/series"; then
            patch -R -p1 -d "$work/src/curl" <"$work/src/curl/debian/patches/$p"
        fi
    done
}
stage "unpack and patch" unpack

# ccache, when there is one, makes a rebuild under a new key (a new version of this script) quick.
ccache=""
launchers=()
if command -v ccache >/dev/null; then
    ccache="ccache "
    launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake_build() { # name, source dir, CMake options...
    local name=$1 src=$2
    shift 2
    cmake -S "$src" -B "$work/build-$name" -G Ninja "${launchers[@]}" \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DORLAPEN_WINDOWS_ARCH=$arch \
        -DORLAPEN_MINGW_DEPS="$prefix" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
    cmake --build "$work/build-$name" -j "$jobs"
    cmake --install "$work/build-$name"
}

# ---- libcurl: HTTP and HTTPS through Schannel, nothing else ------------------------------------
# Kept: cookies (and the date parser their expiry needs), redirects, the progress callbacks, the
# threaded resolver (Win32 threads), proxies from the environment as on Linux. Unicode: file
# names such as the cookie jar's are UTF-8 and opened through _wfopen/_wopen/MoveFileExW.
curl_options=(
    -DCURL_TARGET_WINDOWS_VERSION=0x0601 -DENABLE_UNICODE=ON
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    -DHTTP_ONLY=ON -DENABLE_UNIX_SOCKETS=OFF -DENABLE_WEBSOCKETS=OFF
    -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON
    -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_HTTP_AUTH=ON -DCURL_DISABLE_CRYPTO_AUTH=ON
    -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_GETOPTIONS=ON
    -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF
    -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
)
stage "libcurl" cmake_build curl "$work/src/curl" "${curl_options[@]}"

# ---- libsodium: its own autotools build, as Debian builds it -----------------------------------
# The Debian tarball is the release tag without a generated configure; Debian's rules run
# autoreconf first, and so do we.
sodium_options=(--disable-shared --enable-static --disable-dependency-tracking)
sodium_build() {
    (cd "$work/src/libsodium" && autoreconf -f -i)
    mkdir -p "$work/build-sodium"
    cd "$work/build-sodium"
    "$work/src/libsodium/configure" --host=$triple --prefix="$prefix" "${sodium_options[@]}" \
        CC="${ccache}$triple-gcc-posix" CPPFLAGS="$windows_defines"
    make -j "$jobs"
    make install
}
stage "libsodium" sodium_build

# ---- wxWidgets: the Windows port, base and core only -------------------------------------------
# The desktop program uses dialogs, text fields, buttons, a check box, a progress bar and the
# notification balloon. Debian's source leaves out the bundled zlib, libpng, libjpeg, libtiff and
# expat; nothing of ours needs them (the icon is a Windows resource), so every feature that would
# is off, and so is every library besides base and core (net, xml, html, aui, stc, richtext...).
wx_options=(
    -DwxBUILD_SHARED=OFF -DwxBUILD_TOOLKIT=msw -DwxBUILD_MONOLITHIC=OFF
    -DwxBUILD_SAMPLES=OFF -DwxBUILD_TESTS=OFF -DwxBUILD_DEMOS=OFF -DwxBUILD_BENCHMARKS=OFF
    -DwxUSE_REGEX=OFF -DwxUSE_ZLIB=OFF -DwxUSE_EXPAT=OFF -DwxUSE_LIBJPEG=OFF -DwxUSE_LIBPNG=OFF
    -DwxUSE_LIBTIFF=OFF -DwxUSE_NANOSVG=OFF -DwxUSE_LIBLZMA=OFF -DwxUSE_SVG=OFF
    -DwxUSE_XML=OFF -DwxUSE_XRC=OFF -DwxUSE_HTML=OFF -DwxUSE_WEBVIEW=OFF -DwxUSE_STC=OFF
    -DwxUSE_RICHTEXT=OFF -DwxUSE_AUI=OFF -DwxUSE_PROPGRID=OFF -DwxUSE_RIBBON=OFF
    -DwxUSE_MEDIACTRL=OFF -DwxUSE_OPENGL=OFF -DwxUSE_DEBUGREPORT=OFF -DwxUSE_ZIPSTREAM=OFF
    -DwxUSE_SOCKETS=OFF -DwxUSE_WEBREQUEST=OFF -DwxUSE_PROTOCOL=OFF -DwxUSE_PROTOCOL_HTTP=OFF
    -DwxUSE_PROTOCOL_FTP=OFF -DwxUSE_PROTOCOL_FILE=OFF -DwxUSE_URL=OFF -DwxUSE_FS_INET=OFF
    -DwxUSE_ARTPROVIDER_TANGO=OFF -DwxUSE_HELP=OFF -DwxUSE_MS_HTML_HELP=OFF -DwxUSE_WXHTML_HELP=OFF
)
stage "wxWidgets" cmake_build wxwidgets "$work/src/wxwidgets3.2" "${wx_options[@]}"

# ---- GoogleTest and GoogleMock ------------------------------------------------------------------
# Windows' own threads inside gtest rather than winpthreads; Debian's patch makes the choice part
# of the library's interface, so every test program sees the same GTEST_HAS_PTHREAD.
stage "googletest" cmake_build googletest "$work/src/googletest" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=ON

# ---- cpp-httplib: the header alone, without TLS or compression ----------------------------------
httplib_install() {
    local src=$work/src/cpp-httplib version
    version=$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")
    install -D -m 644 "$src/httplib.h" "$prefix/include/httplib.h"
    mkdir -p "$prefix/lib/pkgconfig"
    # Winsock is named here because the header's #pragma comment(lib) only works with MSVC.
    cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP server and client library (header only, no TLS)
Version: $version
Libs: -lws2_32
Cflags: -I\${includedir}
EOF
}
stage "cpp-httplib" httplib_install

{
    echo "Windows libraries for Orlapen, built $(date -u +%Y-%m-%dT%H:%MZ) by scripts/windows-deps.sh"
    echo "key: $key"
    echo "target: $triple, Windows 7 SP1 and later ($windows_defines), static"
    echo "sources (Debian 12, patches applied):"
    printf '  %s\n' "${dscs[@]}"
    echo "compiler:"
    echo "$compiler" | sed 's/^/  /'
    echo "libcurl options: ${curl_options[*]}"
    echo "libsodium options: ${sodium_options[*]}"
    echo "wxWidgets options: ${wx_options[*]}"
    echo "googletest options: -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=ON"
} >"$prefix/BUILDINFO.tmp"
mv "$prefix/BUILDINFO.tmp" "$prefix/BUILDINFO"

total=$(( $(now_ms) - started ))
say "done in $((total / 1000)).$((total % 1000 / 100)) s: $prefix"
echo "$prefix"
}

main "$@"
