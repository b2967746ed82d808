#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs for 64-bit Windows from this Debian machine (MinGW-w64 and a Qt 6 for
# Windows), with our inpout32.dll, packs them into a zip, and runs the Windows tests under Wine
# on Xvfb against the programs of that zip.
#
#   scripts/windows.sh [BUILD_DIR]          (default: build-windows in the repository)
#
# The Qt for Windows is the archive qt6-mingw-*.tar.xz with its SHA256SUMS, taken from
# WINDOWS_QT_DIR (default: shared/windows-qt beside the repository) or else from WINDOWS_QT_CACHE
# (default: ~/.cache/puerto-paralelo/windows-qt), which scripts/windows-qt.sh fills by building it
# from Debian's own Qt source. Either folder is taken only when it is private to the caller: owned
# by root or the caller, writable by nobody else, in folders nobody else can change, reached
# through no link another user owns; another is passed over with one line that says why. Only an
# archive of the version of this machine's Qt tools (moc, rcc, uic) is used. Without one it says
# so in one line and exits with status 3, as it does on a machine that is not amd64.
# The archive is checked against SHA256SUMS and unpacked into the build folder.
#
# Ends with ctest's summary of the Windows tests; the status is 0 when the build and every test
# passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(mkdir -p "${1:-$top/build-windows}" && cd "${1:-$top/build-windows}" && pwd)

source "$top/scripts/lib.sh"

# The tests run the 64-bit Windows programs under wine64, which Debian has for amd64 only (its
# arm64 one runs arm64 programs).
native=$(dpkg --print-architecture 2>/dev/null || uname -m)
if [ "$native" != amd64 ]; then
    echo "Windows part skipped: its tests run the 64-bit Windows programs under wine64, which" \
        "Debian has for amd64, and this machine is $native"
    exit 3
fi

# The Qt for Windows: the first folder that holds an archive of the host's Qt tools' version (moc's
# output needs the headers of its own version) and its checksums. Its build code runs as the caller
# (root, in the test run), so a folder is taken only when it is private (private_folder): in a
# folder others can change, a planted archive would run their code, and the checksums beside it
# would prove nothing.
host_qt=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | sed -n 's/^moc \([0-9.]*\)$/\1/p')
qt_archive="" other=""
for candidate in "${WINDOWS_QT_DIR:-$top/../shared/windows-qt}" \
    "${WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/puerto-paralelo/windows-qt}"; do
    [ -e "$candidate" ] || continue
    if ! private_folder "$candidate"; then
        echo "windows.sh: not taking Qt for Windows from $candidate: $why"
        continue
    fi
    folder=$private
    for archive in "$folder"/qt6-mingw-*-x86_64-w64-mingw32.tar.xz; do
        [ -f "$archive" ] && [ -f "$folder/SHA256SUMS" ] || continue
        if [ -n "$host_qt" ] && [ "$(basename "$archive")" = "qt6-mingw-$host_qt-x86_64-w64-mingw32.tar.xz" ]; then
            qt_archive=$archive
            break 2
        fi
        other=$archive
    done
done
if [ -z "$qt_archive" ]; then
    if [ -z "$host_qt" ]; then
        echo "Windows part skipped: no Qt tools on this machine (/usr/lib/qt6/libexec/moc);" \
            "scripts/setup.sh windows installs them"
    elif [ -n "$other" ]; then
        other_qt=$(basename "$other" | sed 's/^qt6-mingw-\(.*\)-x86_64-w64-mingw32\.tar\.xz$/\1/')
        echo "Windows part skipped: the Qt for Windows at hand is $other_qt ($other), this" \
            "machine's Qt tools are $host_qt, and moc's output needs the headers of its own" \
            "version; a $host_qt one is needed (scripts/windows-qt.sh builds it from this machine's" \
            "Debian release's own source)"
    else
        echo "Windows part skipped: no Qt for Windows in ${WINDOWS_QT_DIR:-$top/../shared/windows-qt}" \
            "or ${WINDOWS_QT_CACHE:-~/.cache/puerto-paralelo/windows-qt}; scripts/windows-qt.sh builds" \
            "one (about 45 minutes on two cores, see docs/windows.md)"
    fi
    exit 3
fi

"$top/scripts/setup.sh" windows || exit 1

# Checked, then unpacked once per archive into the build folder.
(cd "$(dirname "$qt_archive")" && grep " $(basename "$qt_archive")\$" SHA256SUMS | sha256sum -c --quiet) || {
    echo "windows.sh: $qt_archive does not match its SHA256SUMS; not using it"
    exit 1
}
qt="$build/windows-qt/qt6-mingw"
sum=$(sha256sum <"$qt_archive")
if [ "$(cat "$build/windows-qt/unpacked-from" 2>/dev/null)" != "$sum" ]; then
    rm -rf "$build/windows-qt" && mkdir -p "$build/windows-qt"
    tar -xJf "$qt_archive" -C "$build/windows-qt" || exit 1
    echo "$sum" >"$build/windows-qt/unpacked-from"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The far side of the link's tests is the Linux parport: LINUX_PARPORT's (scripts/test.sh gives
# its Linux build's), else one built here in linux-parport.
linux_parport=${LINUX_PARPORT:-}
if [ -z "$linux_parport" ]; then
    linux_parport="$build/linux-parport/bin/parport"
    if ! cmake -S "$top" -B "$build/linux-parport" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_TESTING=OFF -DPANEL_WERROR=ON "${launcher[@]}" >/dev/null ||
        ! cmake --build "$build/linux-parport" -j "$(nproc)" --target parport; then
        echo "windows.sh: the Linux parport for the link's tests in $build/linux-parport failed"
        exit 1
    fi
fi
if ! cmake -S "$top" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$top/packaging/windows/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -print-multiarch)/cmake" \
    -DCMAKE_BUILD_TYPE=Release -DPANEL_WERROR=ON -DPANEL_LINUX_PARPORT="$linux_parport" \
    "${launcher[@]}" >/dev/null ||
    ! cmake --build "$build" -j "$(nproc)" ||
    ! (cd "$build" && cpack -G ZIP >/dev/null); then
    echo "windows.sh: the Windows build in $build failed"
    exit 1
fi
zip=$(ls "$build"/puerto-paralelo-*-windows-x86_64.zip)
# The zip carries our licence and the licences of the libraries it carries.
contents=$(cmake -E tar tf "$zip")
for licence in LICENSE.txt copyright.txt LGPL-3.txt GPL-3.txt; do
    if ! grep -q "/$licence\$" <<<"$contents"; then
        echo "windows.sh: $zip carries no $licence"
        exit 1
    fi
done
echo "built $zip"

# A fresh Wine prefix for this run, shared by all the tests.
export WINEPREFIX="$build/wine-prefix"
rm -rf "$WINEPREFIX"
"$top/tests/wine/run.sh" --init || exit 1
status=0
(cd "$build" && ctest --output-on-failure --timeout 300) || status=$?
"$top/tests/wine/run.sh" --stop
exit "$status"
