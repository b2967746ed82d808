#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/windows.sh, in a copy of the checkout whose folders stand in for the build (setup.sh,
# a project that only looks for Qt): it takes the Qt for Windows only from a private folder.
#   - an archive planted in shared/windows-qt beside a checkout whose parent others can write,
#     with checksums beside it, is not used: its Qt6Config.cmake never runs
#   - the same archive in a private folder (WINDOWS_QT_DIR) is used, so the planted file would
#     have run had the folder been taken
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The checkout, in a parent folder that other users may write.
parent=$work/parent checkout=$work/parent/checkout
mkdir -p "$checkout/scripts" "$checkout/packaging/windows"
chmod 0777 "$parent"
cp -r "$top/scripts/windows.sh" "$top/scripts/lib.sh" "$top/scripts/lib" "$checkout/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$checkout/scripts/setup.sh"
chmod 755 "$checkout/scripts/setup.sh"
: >"$checkout/packaging/windows/mingw-w64-x86_64.cmake"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(stand_in NONE)\nfind_package(Qt6 CONFIG)\n' \
    >"$checkout/CMakeLists.txt"

# archive_in FOLDER: a Qt for Windows whose Qt6Config.cmake writes $work/ran, and its checksums.
mkdir -p "$work/qt/qt6-mingw/lib/cmake/Qt6"
echo "file(WRITE \"$work/ran\" \"the archive's code ran\")" \
    >"$work/qt/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake"
# The archive is of this machine's Qt tools' version, the only one windows.sh takes.
host_qt=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | sed -n 's/^moc \([0-9.]*\)$/\1/p')
[ -n "$host_qt" ] || fail "no Qt tools on this machine (/usr/lib/qt6/libexec/moc)"
archive_in() {
    tar -cJf "$1/qt6-mingw-$host_qt-x86_64-w64-mingw32.tar.xz" -C "$work/qt" qt6-mingw
    (cd "$1" && sha256sum qt6-mingw-*.tar.xz >SHA256SUMS)
}
mkdir -p "$parent/shared/windows-qt"
archive_in "$parent/shared/windows-qt"

# The folder is chosen alike on every machine, but windows.sh runs only on amd64 (it skips
# elsewhere before choosing): a stand-in dpkg says amd64 on an i386 or arm64 machine too.
mkdir "$work/bin"
printf '#!/bin/sh\n[ "$1" = --print-architecture ] && { echo amd64; exit 0; }\nexec /usr/bin/dpkg "$@"\n' \
    >"$work/bin/dpkg"
# Configuring the stand-in project needs only the build tool's version: where the machine has no
# Ninja (the test set brings it with the windows set, on amd64 only), a stand-in gives one.
command -v ninja >/dev/null ||
    printf '#!/bin/sh\n[ "$1" = --version ] && echo 1.11.1\nexit 0\n' >"$work/bin/ninja"
chmod 755 "$work"/bin/*

# windows_sh: runs the copy; sets status and said. The link tests' Linux parport is given, so that
# the copy builds none.
windows_sh() {
    rm -f "$work/ran"
    said=$(PATH="$work/bin:$PATH" WINDOWS_QT_CACHE=$work/no-cache LINUX_PARPORT=/bin/true timeout 120 \
        bash "$checkout/scripts/windows.sh" "$work/build" 2>&1)
    status=$?
    context="status $status, said:"$'\n'$(sed 's/^/    /' <<<"$said")
}

windows_sh
check "the archive planted beside a checkout in a folder others can write is not used" eval \
    '[ "$status" -eq 3 ] && [ ! -e "$work/ran" ] &&
        grep -q "not taking Qt for Windows from .*/shared/windows-qt: refusing" <<<"$said"'

mkdir -m 0700 "$work/mine"
archive_in "$work/mine"
WINDOWS_QT_DIR=$work/mine windows_sh
check "the same archive in a private folder is used" test -e "$work/ran"
checks_done
