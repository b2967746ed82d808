#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The host's look at the emulated Raspberry Pi's GPIO block, run by boot.sh (--watch) at each of
# its looks at the running machine: answers each request of the guest's console that it has not
# answered yet. "pi: lines BYTE WHAT": the header's eight data lines (BCM 4, 17, 27, 22, 5, 6, 13,
# 26, bit 0 first) must be outputs (GPFSEL0 to 2 at 0x3f200000) driving BYTE (GPLEV0 at
# 0x3f200034), read through QEMU's monitor (monitor.py); "pi: released WHAT": they must be inputs.
# Each answer is a line "ok host: ..." or "FAIL host: ..." in STATE/host.log.
# Usage: look.sh CONSOLE MONITOR_SOCKET STATE_DIR
set -uo pipefail
console=$1 monitor=$2 state=$3
here=$(cd "$(dirname "$0")" && pwd)
seen=$(cat "$state/seen" 2>/dev/null || echo 0)
data=(4 17 27 22 5 6 13 26)

# look: how many data lines are outputs, how many inputs, and the byte of their levels.
look() {
    local words sel=() level byte=0 outputs=0 inputs=0 bit line function
    words=$(python3 "$here/monitor.py" "$monitor" 0x3f200000 0x3f200004 0x3f200008 0x3f200034) || return 1
    read -r -d '' sel[0] sel[1] sel[2] level <<<"$words"
    for bit in 0 1 2 3 4 5 6 7; do
        line=${data[$bit]}
        function=$(((sel[line / 10] >> (line % 10 * 3)) & 7))
        [ "$function" -eq 1 ] && outputs=$((outputs + 1))
        [ "$function" -eq 0 ] && inputs=$((inputs + 1))
        byte=$((byte | (((level >> line) & 1) << bit)))
    done
    echo "$outputs $inputs $byte"
}

mapfile -t asked < <(tr -d '\r' <"$console" | grep -E "^pi: (lines|released) ")
while [ "$seen" -lt "${#asked[@]}" ]; do
    request=${asked[$seen]}
    seen=$((seen + 1))
    if ! got=$(look); then
        echo "FAIL host: cannot read the GPIO block through $monitor (${request#pi: })"
        continue
    fi
    read -r outputs inputs byte <<<"$got"
    case $request in
        "pi: lines "*)
            set -- ${request#pi: lines }
            want=$1
            shift
            if [ "$outputs" -eq 8 ] && [ "$byte" -eq "$want" ]; then
                echo "ok host: the eight data lines are outputs driving $(printf 0x%02x "$byte") ($*)"
            else
                echo "FAIL host: $outputs of the eight data lines are outputs, driving $(printf 0x%02x "$byte"), not $(printf 0x%02x "$want") ($*)"
            fi ;;
        "pi: released "*)
            if [ "$inputs" -eq 8 ]; then
                echo "ok host: the eight data lines are inputs again (${request#pi: released })"
            else
                echo "FAIL host: $inputs of the eight data lines are inputs (${request#pi: released })"
            fi ;;
    esac
done >>"$state/host.log"
echo "$seen" >"$state/seen"
