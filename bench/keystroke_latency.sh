#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long a keystroke in datos takes to reach the port, end to end: datos runs under Xvfb on a
# simulated port, one running xdotool types into its text box, and a probe polls the register
# file until it holds the new value. Reports the median and the 99th percentile over COUNT keystrokes.
# With DEVICE_PREFIX (such as ssh:remote:, see bench/remote.sh) datos reaches that file through
# INPOUT32_DEVICE=DEVICE_PREFIXsim:FILE.
# Usage: bench/keystroke_latency.sh [DATOS_BINARY] [COUNT] [DEVICE_PREFIX]   (build/bin/datos, 100)
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$top/build/bin/datos}
count=${2:-100}
prefix=${3:-}
source "$top/scripts/lib.sh"
e2e_session
export INPOUT32_DEVICE="${prefix}sim:$sim"
[ -x "$program" ] || fail "no datos at $program: build it first (scripts/build.sh build)"
[ "$count" -ge 50 ] || fail "use at least 50 keystrokes"

g++ -std=c++20 -O2 -o "$e2e_work/probe" "$top/bench/keystroke_probe.cpp"

start_xvfb
head -c 65536 /dev/zero >"$sim"
"$program" &
e2e_pids+=($!)
find_window "Control del puerto paraleo: Datos"
wait_until "the load step to zero the port" register_is 888 0

# Select the start text in escribirdatos and delete it: the box is empty and has the focus.
xdotool windowfocus --sync "$window"
xdotool mousemove $((win_x + 160)) $((win_y + 113)) click --repeat 3 1
xdotool key BackSpace
sleep 0.2

"$e2e_work/probe" "$sim" 888 "$count" >"$e2e_work/samples"
[ -n "${KEEP_SAMPLES:-}" ] && cp "$e2e_work/samples" "$KEEP_SAMPLES"

# percentile P FILE: the nearest-rank P-th percentile of a column of numbers.
percentile() { sort -n "$2" | awk -v p="$1" '{ v[NR] = $1 } END { i = int((p * NR + 99) / 100); if (i < 1) i = 1; print v[i] }'; }
echo "datos keystroke to register on ${prefix}sim, $count keystrokes (timer period 20 ms):"
echo "  median $(percentile 50 "$e2e_work/samples") ms," \
     "99th percentile $(percentile 99 "$e2e_work/samples") ms," \
     "max $(percentile 100 "$e2e_work/samples") ms"
echo "  (load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores)"
