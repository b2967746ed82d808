#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How reliably the emulated port test's guest boots: runs the qemu_parport guest N times in a
# row, each booted once only (no second boot for a guest that does not start), beside BUSY busy
# loops (none by default) that load the processors as a parallel test run does. Reports how many
# guests reached their first line and how many passed, and the times to the first line and of
# the whole machine: min, median, max. Each run's output is kept in a new folder
# BUILD_DIR/bench-qemu.XXXXXX.
# Usage: bench/qemu_boot.sh BUILD_DIR N [BUSY]
set -uo pipefail
build=$(cd "$1" && pwd) runs=$2 busy=${3:-0}
top=$(cd "$(dirname "$0")/.." && pwd)
for file in "$build/bin/hwcheck" "$build/bin/parport" "$build/lib/puerto-paralelo/libinpout32.so"; do
    [ -e "$file" ] || { echo "qemu_boot: no $file: build hwcheck, parport and inpout32 first"; exit 1; }
done
out=$(mktemp -d "$build/bench-qemu.XXXXXX")
mkdir -p "$out/logs"

loads=()
stop_loads() { [ ${#loads[@]} -eq 0 ] || kill "${loads[@]}" 2>/dev/null; }
trap stop_loads EXIT
for ((i = 0; i < busy; i++)); do
    (while :; do :; done) &
    loads+=($!)
done

started=0 passed=0 firsts=() machines=() missed=() failures=()
for ((run = 1; run <= runs; run++)); do
    log=$out/logs/$run.log
    BOOT_TRIES=1 bash "$top/tests/qemu/run.sh" "$build/tests/qemu/kernel" "$out/work" \
        "$build/bin/hwcheck" "$build/bin/parport" "$build/lib/puerto-paralelo/libinpout32.so" >"$log" 2>&1
    status=$?
    verdict=$(grep '^qemu_parport: \(pass\|fail\|hung\|not started\):' "$log" | tail -n 1)
    first=$(sed -n 's/.*; first line after \([0-9.]*\) s, .*/\1/p' <<<"$verdict")
    machine=$(sed -n 's/.*, machine \([0-9.]*\) s$/\1/p' <<<"$verdict")
    if [ -n "$first" ]; then
        started=$((started + 1))
        firsts+=("$first")
    else
        missed+=("$run")
    fi
    [ -z "$first" ] || machines+=("$machine")
    if [ "$status" -eq 0 ]; then passed=$((passed + 1)); else failures+=("$run"); fi
    echo "run $run: ${verdict#qemu_parport: }"
done

# spread VALUE...: min, median and max.
spread() {
    [ $# -gt 0 ] || { echo "none"; return; }
    local sorted
    mapfile -t sorted < <(printf '%s\n' "$@" | sort -n)
    echo "min ${sorted[0]} s, median ${sorted[$(($# / 2))]} s, max ${sorted[$(($# - 1))]} s"
}
echo "qemu_boot: $runs boots, busy loops beside them: $busy; $started reached the first line, $passed passed"
echo "qemu_boot: first line: $(spread "${firsts[@]}")"
echo "qemu_boot: machine:    $(spread "${machines[@]}") (the guests that started)"
[ ${#missed[@]} -eq 0 ] || echo "qemu_boot: no first line in runs ${missed[*]}"
[ ${#failures[@]} -eq 0 ] || echo "qemu_boot: not passed: runs ${failures[*]} (logs in $out/logs)"
