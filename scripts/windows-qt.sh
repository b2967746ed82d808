#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Qt 6 for Windows that scripts/windows.sh uses when no ready one is at hand, and leaves
# it where windows.sh looks: qt6-mingw-6.4.2-x86_64-w64-mingw32.tar.xz and its SHA256SUMS in
# WINDOWS_QT_CACHE (default ~/.cache/puerto-paralelo/windows-qt).
#
#   scripts/windows-qt.sh [WORK_DIR]       (Debian 12, as root or through sudo)
#
# WORK_DIR: where the source is fetched and built; a fresh private folder (mktemp -d) when none is
# named. A named one must be yours and writable by you alone, in folders nobody else can change
# (a missing one is made with mode 0700).
#
# The source is Debian 12's own qtbase (6.4.2, the version of the host tools moc, rcc and uic
# from qt6-base-dev-tools, which the cross Qt must match), with Debian's security and upstream
# fixes, cross-compiled with MinGW-w64 for x86_64 (posix threads), shared: Core, Gui, Widgets and
# Test, the qwindows platform plugin and the Windows style; no OpenGL, D-Bus, SQL, network or
# printing. About 40 minutes on 2 cores. Three switches are needed with this source: it leaves out
# the tablet header wintab.h (tabletevent, direct2d off), and in 6.4 the qwindows plugin links the
# DirectWrite font database that QtGui builds only with direct2d (directwrite3 off).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
cache=${WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/puerto-paralelo/windows-qt}
archive=qt6-mingw-6.4.2-x86_64-w64-mingw32.tar.xz

fail_label=windows-qt

# The work folder: a fresh private one, or the one named, which must be the caller's alone. What
# is built there goes into the archive that windows.sh trusts, so nothing in it may come from
# anyone else.
if [ -n "${1:-}" ]; then
    private_folder "$1" || fail "$why"
    work=$private
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/windows-qt-build.XXXXXX")
fi
mkdir -p "$cache"
cd "$work"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev \
    xz-utils >/dev/null
# Its patches and switches are those of 6.4.2; the host's moc, rcc and uic must be of that version.
host_qt=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | sed -n 's/^moc \([0-9.]*\)$/\1/p')
[ "$host_qt" = 6.4.2 ] || fail "this builds Qt 6.4.2 for Windows, the version of Debian 12's Qt;" \
    "this machine's Qt tools are ${host_qt:-missing}, and a Qt for Windows must match them"

# Debian's source of qt6-base, fetched afresh at every run by apt-get source, which checks the
# .dsc and each file it names against the archive's signed source index. apt works here on an
# index of its own, made from the host's archives for Debian 12; the host's apt is left as it is.
rm -rf apt source
mkdir -p apt/sources apt/lists/partial source
debian_archives bookworm | awk '{ print "deb-src", $1, $2, "main" }' >apt/sources/debian-src.list
[ -s apt/sources/debian-src.list ] ||
    fail "the host's apt sources name no archive of bookworm (Debian 12) with its component main"
apt_source=(apt-get -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/apt/sources"
    -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
[ "$(id -u)" -ne 0 ] || apt_source+=(-o APT::Sandbox::User=root)
"${apt_source[@]}" update -qq
(cd source && "${apt_source[@]}" source --download-only qt6-base)
# Only the files the .dsc names are used, each as the .dsc gives its checksum.
dsc=(source/qt6-base_6.4.2*.dsc)
[ ${#dsc[@]} -eq 1 ] && [ -f "${dsc[0]}" ] || fail "apt-get source fetched no qt6-base 6.4.2: ${dsc[*]}"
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
qt_src=$(echo src/qtbase-everywhere-src-6.4.2)
for patch in cve-2023-32762.diff cve-2023-32763.diff cve-2023-33285.diff \
    upstream_Add-HPPA-detection.patch upstream_Add-M68k-detection.patch cve-2023-24607.patch; do
    patch -d "$qt_src" -p1 -s <"src/debian/patches/$patch"
done

toolchain="$top/packaging/windows/mingw-w64-x86_64.cmake"
rm -rf build && mkdir build && cd build
cmake -G Ninja "../$qt_src" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -print-multiarch)/cmake" \
    -DCMAKE_INSTALL_PREFIX="$work/qt6-mingw" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF \
    -DFEATURE_printsupport=OFF -DFEATURE_testlib=ON -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF \
    -DFEATURE_system_textmarkdownreader=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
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
cp "$archive" "$cache/"
(cd "$cache" && sha256sum "$archive" >SHA256SUMS)
echo "built $cache/$archive (in $work)"
