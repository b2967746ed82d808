#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts one panel on the simulated port. Installs only what building and
# running the programs needs, builds only that program, the port library, the parport tool and the
# manual pages, and says what it does; with nothing to do it says nothing.
# Usage: scripts/start.sh [botones|datos|efecto]  (botones when none is named)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
program=${1:-botones}
case $program in
botones | datos | efecto) ;;
*)
    echo "start: unknown program \"$program\"; use botones, datos or efecto" >&2
    exit 2
    ;;
esac

"$top/scripts/setup.sh" start

# The first run configures the build without the tests (scripts/test.sh turns them on), and so
# does a run after a configuration that failed (no build system was generated); later runs leave
# that to the build, which configures again by itself when a CMake file changed.
if [ ! -f "$build/CMakeFiles/TargetDirectories.txt" ]; then
    echo "start: configuring the build in $build"
    cmake -S "$top" -B "$build" -DPANEL_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
    echo "start: building $program, the port library, parport and the manual pages"
fi
# The program, parport (build/bin/parport list shows the ports), the manual pages (man -l
# build/docs/man/botones.1.gz) and, as they depend on it, the port library; the build's own
# progress lines, without the ones it prints for every target even when it is up to date (its
# code generators' checks: "Automatic MOC and UIC for target", "Automatic UIC for target" ...).
cmake --build "$build" -j "$(nproc)" --target "$program" parport man_pages |
    sed -u -E '/^\[ *[0-9]+%\] (Built target|Automatic [A-Za-z ]+ for target) /d;
               /^Consolidate compiler generated dependencies of target /d'

# With no display the program would refuse to start, with a hint of its own that names the built
# program; this one hint names the way to look anyway, on the port this run was given, and the
# program is not started.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    setting=
    [ -z "${INPOUT32_DEVICE:-}" ] || setting="INPOUT32_DEVICE=$(printf %q "$INPOUT32_DEVICE") "
    echo "start: $program is built, but there is no display here to show it; for a quick look on a" \
        "virtual screen (package xvfb): ${setting}xvfb-run -a scripts/start.sh $program" >&2
    exit 1
fi
export INPOUT32_DEVICE=${INPOUT32_DEVICE:-sim}
exec "$build/bin/$program"
