#!/usr/bin/env bash
# Builds the Qt 6 for Windows that scripts/windows.sh uses when no ready one is at hand, and leaves
# it where windows.sh looks: qt6-mingw-6.4.2-x86_64-w64-mingw32.tar.xz and its SHA256SUMS in
# WINDOWS_QT_CACHE (default ~/.cache/puerto-paralelo/windows-qt).
#
#   scripts/windows-qt.sh [WORK_DIR]       (default /tmp/windows-qt-build; Debian 12, as root)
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
work=${1:-/tmp/windows-qt-build}
cache=${WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/puerto-paralelo/windows-qt}
archive=qt6-mingw-6.4.2-x86_64-w64-mingw32.tar.xz
mkdir -p "$work" "$cache"
cd "$work"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix qt6-base-dev qt6-base-dev-tools cmake ninja-build dpkg-dev \
    xz-utils >/dev/null
if ! ls qt6-base_6.4.2*.dsc >/dev/null 2>&1; then
    # Debian's source of qt6-base, through the archive's source index for as long as it is needed.
    src_list=/etc/apt/sources.list.d/windows-qt-src.sources
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
        "${sudo[@]}" tee "$src_list" >/dev/null
    trap '"${sudo[@]}" rm -f "$src_list"' EXIT
    "${apt[@]}" update -qq
    apt-get source --download-only qt6-base
    "${sudo[@]}" rm -f "$src_list"
    "${apt[@]}" update -qq
fi
rm -rf src && mkdir src
tar -xf qt6-base_6.4.2*.orig.tar.xz -C src
tar -xf qt6-base_6.4.2*.debian.tar.xz -C src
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
echo "built $cache/$archive"
