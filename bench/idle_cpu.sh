#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The share of one core that a panel takes while nobody touches it, under Xvfb on a simulated
# port. Usage: bench/idle_cpu.sh PROGRAM [SECONDS]
set -euo pipefail
program=$1 seconds=${2:-10}
work=$(mktemp -d)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
pids=()
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" INPOUT32_DEVICE="sim:$work/io-space"
"$program" &
pid=$!
pids+=("$pid")
sleep 2   # let it start and settle
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks) start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks) end=$(date +%s.%N)
awk -v t=$((after - before)) -v hz="$hz" -v s="$start" -v e="$end" -v p="$(basename "$program")" \
    'BEGIN { printf "%s idle: %.2f%% of one core over %.1f s\n", p, 100 * t / hz / (e - s), e - s }'
