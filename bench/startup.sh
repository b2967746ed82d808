#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of each panel beside an empty Qt main window built the same way, under Xvfb on a
# simulated port: the time from exec to the window mapped, and resident memory 1 s later;
# medians over RUNS starts, and each one's ratio to the empty window. "text_window" is the empty
# window with a menu bar and a label: what any window that shows text costs on top of it.
# "start.sh" is scripts/start.sh botones, a second start with nothing to build, beside botones
# started bare: measured when BUILD_DIR is the repository's build, the one start.sh builds in.
# Usage: bench/startup.sh [BUILD_DIR [RUNS]]    (default build, 7)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
runs=${2:-7}
probe=$build/bin/startup_probe
[ -x "$probe" ] && [ -x "$build/bin/empty_window" ] ||
    { echo "startup.sh: build bench first (needs Google Benchmark and libX11)" >&2; exit 1; }

work=$(mktemp -d)
xvfb=
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
mkdir -m 700 "$work/runtime"
export DISPLAY=":$(cat "$work/display")" INPOUT32_DEVICE="sim:$work/io-space" XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

programs=(empty_window text_window botones datos efecto)
[ "$(cd "$build" && pwd)" != "$top/build" ] || programs+=(start.sh)
command_of() {
    case $1 in
        text_window) echo "$build/bin/empty_window --text" ;;
        start.sh) echo "$top/scripts/start.sh botones" ;;
        *) echo "$build/bin/$1" ;;
    esac
}
"$probe" "$build/bin/empty_window" >/dev/null  # warm the file cache once
# Interleaved, so that a slow moment of the machine falls on every program alike.
for ((run = 1; run <= runs; run++)); do
    for program in "${programs[@]}"; do
        # shellcheck disable=SC2046
        "$probe" $(command_of "$program") >>"$work/$program"
    done
done
printf '%-13s %9s %9s %8s %8s\n' program "start ms" "RSS MiB" "x time" "x RSS"
read -r empty_ms < <(cut -d' ' -f1 "$work/empty_window" | median)
read -r empty_kib < <(cut -d' ' -f2 "$work/empty_window" | median)
for program in "${programs[@]}"; do
    read -r ms < <(cut -d' ' -f1 "$work/$program" | median)
    read -r kib < <(cut -d' ' -f2 "$work/$program" | median)
    awk -v p="$program" -v ms="$ms" -v kib="$kib" -v ems="$empty_ms" -v ekib="$empty_kib" \
        'BEGIN { printf "%-13s %9.1f %9.1f %8.2f %8.2f\n", p, ms, kib / 1024, ms / ems, kib / ekib }'
done
echo "medians of $runs starts each"
