#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The port's keeper as a process, on the simulated port: a program of the port library's that
# vanishes (SIGKILL, _exit, abort) leaves the register at 0 within 3 s; one that ends in order
# keeps its latch; of two programs on one port, the one that vanishes zeroes it; no keeper is left
# 5 s after its program has gone; and without the keeper beside the library the first port call
# fails, saying so.
# Usage: keeper.sh PORT_USER LIBRARY
# Globals the functions below set: INPOUT32_DEVICE (fresh_port).
set -u
source "$(dirname "$0")/../scripts/lib.sh"
port_user=$1 library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export INPOUT32_DEVICE
sim=$work/io-space

# soon SECONDS COMMAND...: whether COMMAND succeeds within SECONDS.
soon() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS <= end)) || return 1
        sleep 0.02
    done
}
# keepers: the pids of the keepers of this test's port.
keepers() { pgrep -f "inpout32-keeper sim sim:$sim\$"; }
# A zombie is no keeper left running: only its parent's reaping is left.
running_keepers() {
    local pid
    for pid in $(keepers); do
        [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" = Z ] || echo "$pid"
    done
}
none_running() { [ -z "$(running_keepers)" ]; }

# fresh_port: a fresh port for each case, the file $sim; sets INPOUT32_DEVICE to it.
fresh_port() {
    rm -f "$sim"
    INPOUT32_DEVICE=sim:$sim
    truncate -s 65536 "$sim"
}

for how in kill _exit abort; do
    fresh_port
    "$port_user" "$library" 0x55 "$how" 2>"$work/said"
    status=$?
    context_file=$work/said
    check "the program wrote the port before it vanished ($how, status $status)" \
        test "$status" -ne 2 -a "$status" -ne 3
    check "a program that vanishes ($how) leaves the register at 0 within 3 s" soon 3 register_is 888 0
    check "and its keeper is gone 5 s later ($how)" soon 5 none_running
done

fresh_port
check "a program that ends in order ends with status 0" "$port_user" "$library" 0x55 exit
check "and keeps its latch" register_is 888 $((0x55))
check "and its keeper is gone 5 s later" soon 5 none_running
sleep 0.3
check "and the latch stays" register_is 888 $((0x55))

# Two programs on one port: the one that vanishes zeroes it, as its own close step would have.
fresh_port
exec {stays}> >("$port_user" "$library" 0x55 wait)
soon 3 test "$(keepers | wc -l)" -ge 1
"$port_user" "$library" 0x33 kill 2>/dev/null
check "of two programs, the one that vanishes zeroes the port within 3 s" soon 3 register_is 888 0
check "and the other's keeper is still there" test "$(running_keepers | wc -l)" -eq 1
exec {stays}>&-
check "the other, ending in order, leaves its keeper gone 5 s later" soon 5 none_running
check "and the port as it was" register_is 888 0

# Without the keeper beside the library, the port is not opened.
mkdir "$work/lone"
cp "$library" "$work/lone/"
fresh_port
"$port_user" "$work/lone/$(basename "$library")" 0x55 kill 2>"$work/said"
status=$?
check "without its keeper the first port call fails (status $status)" test "$status" -eq 3
check "naming the missing file and the remedy" grep -q \
    "cannot start the port's keeper $work/lone/inpout32-keeper: No such file or directory; .*reinstall the package puerto-paralelo, or build the project again" \
    "$work/said"
check "and the port is untouched" register_is 888 0
checks_done
