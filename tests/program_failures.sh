#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A program that cannot reach its port must end by itself, before showing a window, with a
# non-zero status and a report that names what failed.
# Usage: program_failures.sh PROGRAM WITHOUT_OUT32_DIR REFUSING_DIR MARKING_LIBRARY
set -u
program=$1 without_out32=$2 refusing=$3 marking=$4
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
source "$(dirname "$0")/../scripts/lib.sh"
context_file="$work/err"

# expect NAME PATTERN [VAR=VALUE ...] COMMAND...: COMMAND, run with env, ends by itself with a
# non-zero status and says PATTERN on stderr.
expect() {
    local name=$1 pattern=$2 status
    shift 2
    env "$@" >"$work/out" 2>"$work/err"
    status=$?
    context="status $status, expected a non-zero status and /$pattern/ on stderr:"
    check "$name" eval \
        '[ "$status" -ne 0 ] && [ "$status" -ne 124 ] && grep -qE "$pattern" "$work/err"'
}

printf 'short' >"$work/short"
mkdir -p "$work/copy/bin"
cp "$program" "$work/copy/bin/"   # nothing in ../lib beside this copy

expect "no port library" "^$name: cannot load the port library libinpout32.so: .*The loader looked in $work/copy/lib/puerto-paralelo \(the program's run path\), then in the system's library folders" \
    -u LD_LIBRARY_PATH INPOUT32_DEVICE=sim:"$work/space" timeout 20 "$work/copy/bin/$(basename "$program")"

# The same copy started in a folder that holds someone's libinpout32.so: never loaded from there.
mkdir "$work/planted"
cp "$marking" "$work/planted/libinpout32.so"
(cd "$work/planted" && expect "a library in the current folder" "^$name: cannot load the port library libinpout32.so" \
    -u LD_LIBRARY_PATH FAKE_MARK="$work/mark" INPOUT32_DEVICE=sim:"$work/space" timeout 20 "$work/copy/bin/$(basename "$program")"
    echo "$passed $failed" >"$work/counts")
read -r passed failed <"$work/counts"
context=""
check "the library in the current folder is never loaded" test ! -e "$work/mark"
expect "library without Out32" "^$name: the port library libinpout32.so has no function Out32" \
    LD_LIBRARY_PATH="$without_out32" timeout 20 "$program"
expect "library refuses the port" "^$name: writing 0 to I/O address 888 \(0x378\) failed: the test device refuses" \
    LD_LIBRARY_PATH="$refusing" timeout 20 "$program"
expect "missing folder" "cannot create the simulated port $work/none/space.*No such file or directory" \
    INPOUT32_DEVICE=sim:"$work/none/space" timeout 20 "$program"
expect "file of the wrong size" "the simulated port $work/short holds 5 bytes, not 65536" \
    INPOUT32_DEVICE=sim:"$work/short" timeout 20 "$program"
# A real port that cannot be reached, named so that no test ever touches this machine's ports.
expect "no real port here" "cannot open $work/none/parport0: No such file or directory; load the ppdev driver" \
    INPOUT32_DEVICE=ppdev:"$work/none/parport0" timeout 20 "$program"
expect "unknown device" "INPOUT32_DEVICE=parport9 is not understood" \
    INPOUT32_DEVICE=parport9 timeout 20 "$program"

checks_done
