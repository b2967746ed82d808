#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the programs for 64-bit ARM (Debian's arm64, as on a Raspberry Pi) from this amd64
# Debian machine, packs the arm64 Debian package, and runs the arm64 tests under qemu-user: the
# unit tests, the window tests on Qt's offscreen platform, and parport on a simulated port.
#
#   scripts/arm64.sh [BUILD_DIR]          (default: build-arm64 in the repository)
#
# Installs what it needs with scripts/setup.sh arm64: Debian's cross compiler, the arm64 Qt and
# GoogleTest beside this machine's own (multiarch), and qemu-user. The build uses
# packaging/arm64/aarch64-linux-gnu.cmake, with this machine's moc, rcc and uic through
# QT_HOST_PATH. On a machine that is not amd64 it says so in one line and exits with status 3.
#
# Ends with ctest's summary of the arm64 tests; the status is 0 when the build, the package (with
# no error or warning from lintian) and every test passed.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

native=$(dpkg --print-architecture 2>/dev/null || uname -m)
if [ "$native" != amd64 ]; then
    echo "arm64 part skipped: the cross build runs on an amd64 machine, and this one is $native" \
        "(on arm64, scripts/test.sh's own builds are the arm64 ones)"
    exit 3
fi

"$top/scripts/setup.sh" arm64 || exit 1
build=$(mkdir -p "${1:-$top/build-arm64}" && cd "${1:-$top/build-arm64}" && pwd)
# The keeper as the build made it, should a run that ended early have left its starter in its place
# (below).
keeper="$build/lib/puerto-paralelo/inpout32-keeper"
[ -f "$keeper.arm64" ] && mv -f "$keeper.arm64" "$keeper"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if ! cmake -S "$top" -B "$build" \
    -DCMAKE_TOOLCHAIN_FILE="$top/packaging/arm64/aarch64-linux-gnu.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$(gcc -print-multiarch)/cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DPANEL_WERROR=ON "${launcher[@]}" >/dev/null ||
    ! cmake --build "$build" -j "$(nproc)" ||
    ! (cd "$build" && rm -f puerto-paralelo_*.deb && cpack -G DEB >/dev/null); then
    echo "arm64.sh: the arm64 build in $build failed"
    exit 1
fi
deb=$(ls "$build"/puerto-paralelo_*.deb)
if [ "$(dpkg-deb -f "$deb" Architecture)" != arm64 ]; then
    echo "arm64.sh: $deb is for $(dpkg-deb -f "$deb" Architecture), not arm64"
    exit 1
fi
if ! lintian --fail-on error,warning "$deb"; then
    echo "arm64.sh: lintian finds errors or warnings in $deb"
    exit 1
fi
echo "built $deb, clean for lintian"

# qemu-user runs each arm64 program that the tests start (the toolchain's emulator), but not one
# that an arm64 program starts itself: without a binfmt_misc entry for arm64 the kernel cannot
# execute it. The port library starts its keeper by its path beside the library, so for the tests
# that path holds a starter that runs the arm64 keeper under qemu-user, as binfmt_misc would. The
# package was packed above with the keeper itself, which is put back after the tests.
if [ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]; then
    mv "$keeper" "$keeper.arm64"
    trap 'mv -f "$keeper.arm64" "$keeper"' EXIT
    printf '#!/bin/sh\n# For the tests under qemu-user only (scripts/arm64.sh).\nexec /usr/bin/qemu-aarch64 -L / %s "$@"\n' \
        "$keeper.arm64" >"$keeper"
    chmod 755 "$keeper"
fi
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300)
