#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pause of efecto must really count in the built program, whatever the optimiser did: some
# function of the program named pausa must hold a loop, that is a jump back to an earlier address.
# Usage: pausa_loop.sh PROGRAM
set -euo pipefail
program=$1
found=0
while read -r address jump target; do
    if ((16#$target < 16#$address)); then
        echo "pausa loops back: $address $jump $target"
        found=1
    fi
done < <(objdump -d --no-show-raw-insn -C "$program" | awk '
    /^[0-9a-f]+ <.*>:$/ { inside = ($0 ~ /pausa/); next }
    inside && $2 ~ /^j/ && $3 ~ /^[0-9a-f]+$/ { sub(/:$/, "", $1); print $1, $2, $3 }')
if [ "$found" -eq 0 ]; then
    echo "FAIL: no loop in any pausa function of $program" >&2
    exit 1
fi
