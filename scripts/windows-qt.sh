#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Qt 6 for Windows that scripts/windows.sh uses when no ready one is at hand, of the
# version of this machine's Qt tools, and leaves it where windows.sh looks:
# qt6-mingw-VERSION-x86_64-w64-mingw32.tar.xz and its line in SHA256SUMS in WINDOWS_QT_CACHE
# (default ~/.cache/puerto-paralelo/windows-qt), which must be a private folder of yours, as the
# work folder below (a missing one is made with mode 0700).
#
#   scripts/windows-qt.sh [WORK_DIR]       (Debian 12 or 13, as root or through sudo)
#
# WORK_DIR: where the source is fetched and built; a fresh private folder (mktemp -d) when none is
# named. A named one must be yours and writable by you alone, in folders nobody else can change
# (a missing one is made with mode 0700).
#
# The source is this machine's Debian release's own qtbase (Debian 12: 6.4.2, Debian 13: 6.8.2),
# which must be of the version of the host tools moc, rcc and uic from qt6-base-dev-tools that
# the cross Qt must match, with the security and upstream fixes among Debian's patches (those
# named cve* or upstream_*; the others are Debian's own packaging), cross-compiled with MinGW-w64
# for x86_64 (posix threads), shared: Core, Gui, Widgets and Test, the qwindows platform plugin
# and the Windows style; no OpenGL, D-Bus, SQL, network or printing. About 40 minutes on 2 cores
# for 6.4.2, 45 for 6.8.2. A few switches depend on the version; they are set, with their reasons,
# where the version is read, so that a version without them stops before anything is fetched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
cache=${WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/puerto-paralelo/windows-qt}

fail_label=windows-qt

# The cache, which this writes as root and windows.sh trusts: it must be private to this user
# (private_folder), checked before anything is fetched or written. A missing one is made, with
# each missing folder on the way, with mode 0700, each checked as it is made.
missing=() folder=$cache
while [ ! -e "$folder" ] && [ ! -L "$folder" ]; do
    missing=("$folder" "${missing[@]}")
    folder=$(dirname -- "$folder")
done
for folder in "${missing[@]}" "$cache"; do
    private_folder "$folder" || fail "the cache for Qt for Windows: $why"
done
cache=$private

# The work folder: a fresh private one, or the one named, which must be the caller's alone. What
# is built there goes into the archive that windows.sh trusts, so nothing in it may come from
# anyone else.
if [ -n "${1:-}" ]; then
    private_folder "$1" || fail "$why"
    work=$private
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/windows-qt-build.XXXXXX")
fi
cd "$work"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev \
    xz-utils >/dev/null
# The version to build is that of the host's moc, rcc and uic, from this machine's release.
host_qt=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | sed -n 's/^moc \([0-9.]*\)$/\1/p')
[ -n "$host_qt" ] || fail "no Qt tools on this machine (/usr/lib/qt6/libexec/moc)"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case $codename in
    bookworm | trixie) ;;
    *) fail "this builds the Qt for Windows of Debian 12 or 13 from Debian's source; this machine is" \
        "${codename:-not a Debian release it knows}" ;;
esac
archive=qt6-mingw-$host_qt-x86_64-w64-mingw32.tar.xz

# Debian's source leaves out the tablet header wintab.h, so tablet events are off in both.
# 6.4: the direct2d plugin needs that header too, so direct2d is off; without it QtGui has no
# DirectWrite font database, which the qwindows plugin would link with directwrite3: off too.
# 6.8: QtGui's font database does not compile with direct2d or directwrite off; both build
# without the tablet header, and are asked for by name so that their absence stops configure.
case $host_qt in
    6.4.*) switches=(-DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF) ;;
    6.8.*) switches=(-DFEATURE_tabletevent=OFF -DFEATURE_direct2d=ON -DFEATURE_directwrite=ON) ;;
    *) fail "this machine's Qt tools are $host_qt; this script knows the switches of 6.4 and 6.8" ;;
esac

# Debian's source of qt6-base, fetched afresh at every run by apt-get source, which checks the
# .dsc and each file it names against the archive's signed source index. apt works here on an
# index of its own, made from the host's archives for its own release; the host's apt is left as
# it is.
rm -rf apt source
mkdir -p apt/sources apt/lists/partial source
debian_archives "$codename" | awk '{ print "deb-src", $1, $2, "main" }' >apt/sources/debian-src.list
[ -s apt/sources/debian-src.list ] ||
    fail "the host's apt sources name no archive of $codename with its component main"
apt_source=(apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources"
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
[ "$(id -u)" -ne 0 ] || apt_source+=(-o APT::Sandbox::User=root)
"${apt_source[@]}" update -qq
(cd source && "${apt_source[@]}" source --download-only qt6-base)
# Only the files the .dsc names are used, each as the .dsc gives its checksum.
dsc=(source/qt6-base_"$host_qt"[+-]*.dsc)
[ ${#dsc[@]} -eq 1 ] && [ -f "${dsc[0]}" ] ||
    fail "apt-get source fetched no qt6-base $host_qt, the version of this machine's Qt tools:" \
        "$(cd source && echo *.dsc)"
files=$(awk '/^Checksums-Sha256:/ { listed = 1; next } /^[^ ]/ { listed = 0 }
             listed && NF == 3 { print $1 "  " $3 }' "${dsc[0]}")
(cd source && sha256sum --check --strict --quiet) <<<"$files" ||
    fail "the source fetched for qt6-base does not match ${dsc[0]}; not building it"
orig=source/$(awk '$2 ~ /\.orig\.tar\.xz$/ { print $2 }' <<<"$files")
debian=source/$(awk '$2 ~ /\.debian\.tar\.xz$/ { print $2 }' <<<"$files")
[ -f "$orig" ] && [ -f "$debian" ] || fail "${dsc[0]} names no .orig.tar.xz and .debian.tar.xz"
rm -rf src && mkdir src
tar -xf "$orig" -C src
tar -xf "$debian" -C src
qt_src=src/qtbase-everywhere-src-$host_qt
[ -d "$qt_src" ] || fail "${dsc[0]} unpacks no $qt_src"
# Debian's fixes, in the order of its series: the security fixes (cve*) and those taken from Qt's
# own later releases (upstream_*).
for patch in $(grep -E '^(cve|upstream_)[^ /]*$' src/debian/patches/series); do
    patch -d "$qt_src" -p1 -s <"src/debian/patches/$patch"
done

toolchain="$top/packaging/windows/mingw-w64-x86_64.cmake"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)  # where Debian keeps the host Qt's CMake files
rm -rf build && mkdir build && cd build
cmake -G Ninja "../$qt_src" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
    -DCMAKE_INSTALL_PREFIX="$work/qt6-mingw" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    -DFEATURE_system_textmarkdownreader=OFF "${switches[@]}"
ninja -j"$(nproc)"
rm -rf "$work/qt6-mingw"
cmake --install .
cd "$work"

# Usable wherever it is unpacked: the toolchain file travels inside it, and Qt's toolchain
# wrapper finds it relative to itself.
mkdir -p qt6-mingw/toolchain
cp "$toolchain" qt6-mingw/toolchain/mingw64-toolchain.cmake
sed -i 's|^set(__qt_initially_configured_toolchain_file ".*")|set(__qt_initially_configured_toolchain_file "${CMAKE_CURRENT_LIST_DIR}/../../../toolchain/mingw64-toolchain.cmake")|' \
    qt6-mingw/lib/cmake/Qt6/qt.toolchain.cmake
tar -cJf "$archive" qt6-mingw
# Into the cache, each file through a new name of its own (mktemp) renamed over the old one, so
# that nothing is written through a name that was there before.
new_archive=$(mktemp "$cache/.$archive.XXXXXX")
cp "$archive" "$new_archive"
chmod 0644 "$new_archive"
mv -T "$new_archive" "$cache/$archive"
# This archive's line in SHA256SUMS, beside those of the other versions there.
new_sums=$(mktemp "$cache/.SHA256SUMS.XXXXXX")
(cd "$cache" && { grep -v "  $archive\$" SHA256SUMS 2>/dev/null || true; sha256sum "$archive"; }) >"$new_sums"
chmod 0644 "$new_sums"
mv -T "$new_sums" "$cache/SHA256SUMS"
echo "built $cache/$archive (in $work)"
