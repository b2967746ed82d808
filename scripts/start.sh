#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and starts one panel on the simulated port. Installs only what building and
# running the programs needs, builds only that program, the port library, the parport tool and the
# manual pages, and says what it does; with nothing to do it says nothing. Where there is no
# display it starts the program on a virtual screen (Xvfb, which the start set installs), and
# says so.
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

# The mark this script's last build of the program left, made when that build began. A start
# with nothing newer than it goes straight to the program: no file of the tree (but its build
# folders and .git) and no folder, so none added or removed; not the build's configuration; not
# the installed packages (dpkg's status changes with every install and removal).
mark=$build/.start-$program
up_to_date() {
    [ -f "$mark" ] && [ -x "$build/bin/$program" ] &&
        [ ! /var/lib/dpkg/status -nt "$mark" ] && [ ! "$build/CMakeCache.txt" -nt "$mark" ] &&
        [ -z "$(find "$top" \( -path "$top/.git" -o -type d -path "$top/build*" \) -prune -o \
            -newer "$mark" -print -quit)" ]
}

if ! up_to_date; then
    "$top/scripts/setup.sh" start

    # The first run configures the build without the tests (scripts/test.sh turns them on), and so
    # does a run after a configuration that failed (no build system was generated); later runs
    # leave that to the build, which configures again by itself when a CMake file changed.
    if [ ! -f "$build/CMakeFiles/TargetDirectories.txt" ]; then
        echo "start: configuring the build in $build"
        cmake -S "$top" -B "$build" -DPANEL_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
        echo "start: building $program, the port library, parport and the manual pages"
    fi
    touch "$mark.new"
    # The program, parport (build/bin/parport list shows the ports), the manual pages (man -l
    # build/docs/man/botones.1.gz) and, as they depend on it, the port library; the build's own
    # progress lines, without the ones it prints for every target even when it is up to date (its
    # code generators' checks: "Automatic MOC and UIC for target", "Automatic UIC for target" ...).
    cmake --build "$build" -j "$(nproc)" --target "$program" parport man_pages |
        sed -u -E '/^\[ *[0-9]+%\] (Built target|Automatic [A-Za-z ]+ for target) /d;
                   /^Consolidate compiler generated dependencies of target /d'
    mv "$mark.new" "$mark"
fi

export INPOUT32_DEVICE=${INPOUT32_DEVICE:-sim}
# With no display the program would refuse to start; here it runs on a virtual screen instead,
# where nobody sees its window, but its port is driven as on a desktop.
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
    echo "start: there is no display here (neither DISPLAY nor WAYLAND_DISPLAY is set), so $program" \
        "runs on a virtual screen (xvfb-run -a), unseen; build/bin/parport read 888 reads its port" >&2
    exec xvfb-run -a "$build/bin/$program"
fi
exec "$build/bin/$program"
