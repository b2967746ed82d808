#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots a Linux kernel with an initramfs under QEMU (software emulation, no KVM) and reads the
# guest's verdict: what every emulated machine of the tests shares.
# Usage: boot.sh [OPTION...] NAME CONSOLE KERNEL INITRAMFS [QEMU_ARGUMENT...]
#   --start-within SECONDS  the bound for the guest's first line (default 180, or
#                           BOOT_START_WITHIN)
#   --limit SECONDS         the bound for the guest's run, from its first line to its verdict
#                           (default 300, or BOOT_LIMIT)
#   --tries N               how many times a guest that does not start is booted (default 2, or
#                           BOOT_TRIES)
#   --append TEXT           more of the kernel's command line
#   --pi DTB                a Raspberry Pi 3 B (qemu-system-aarch64's raspi3b) with the device
#                           tree DTB instead of a PC (tests/pi); its console is its first UART
#   --watch COMMAND         run with bash -c at each look at the running machine (5 a second),
#                           for a host that checks the machine from outside while it runs
# NAME starts each line this prints; CONSOLE is the file the guest's serial console is written to.
# QEMU_ARGUMENT... are the machine's own devices and settings (-smp, -m, ports ...) beside the
# ones every guest gets: a PC with no default devices, its first serial port as the console, and
# QEMU's isa-debug-exit device.
#
# What the guest does:
#   - its /init prints "guest: started" as its first line: the sign that the machine reached our
#     code. No such line within the start bound means it never did (the firmware, the kernel or
#     the emulator stopped on the way); that machine is ended and booted once more, saying so.
#     From that line on nothing is retried: a hang or a failure is the test's failure.
#   - it gives its verdict by writing one byte to I/O port 0xf4, QEMU's isa-debug-exit device:
#     0x2a when every check passed, 0x15 when one failed (QEMU then ends with status 2 x byte + 1).
#     A Raspberry Pi has no such device: its guest prints "guest: verdict 0x2a" (or 0x15) on the
#     console instead, and the machine is ended there, with the same status.
#
# The kernel's messages are on the console, so that it shows how far a boot went. The kernel is
# told not to test its timer interrupt at boot (no_timer_check): on a busy host the emulated
# processors may not run for long enough to see the few ticks that test waits for, and the kernel
# then routes the timer another way or stops with "IO-APIC + timer doesn't work!"; QEMU's timer
# always works.
#
# The console of every boot is printed (an empty one says so), then one line with the verdict
# and the times, "NAME: VERDICT: ...; first line after S s, machine S s" (or "first line never"),
# and the status says it:
#   0 pass; 1 fail (the guest's verdict, a guest that stopped without one, or QEMU failing);
#   2 hung (started, but no verdict within the limit); 3 not started (on every try).
set -uo pipefail
start_within=${BOOT_START_WITHIN:-180} limit=${BOOT_LIMIT:-300} tries=${BOOT_TRIES:-2} append=
pi= watch=
while [ $# -gt 0 ]; do
    case $1 in
        --start-within) start_within=$2 ;;
        --limit) limit=$2 ;;
        --tries) tries=$2 ;;
        --append) append=$2 ;;
        --pi) pi=$2 ;;
        --watch) watch=$2 ;;
        *) break ;;
    esac
    shift 2
done
if [ $# -lt 4 ]; then
    echo "usage: boot.sh [--start-within S] [--limit S] [--tries N] [--append TEXT] NAME CONSOLE KERNEL INITRAMFS [QEMU_ARGUMENT...]" >&2
    exit 1
fi
name=$1 console=$2 kernel=$3 initramfs=$4
shift 4
readonly started_line="guest: started" pass_status=85 fail_status=43
if [ -n "$pi" ]; then
    emulator=qemu-system-aarch64
    machine=(-machine raspi3b -dtb "$pi")
    command_line="console=ttyAMA0 panic=-1 $append"
else
    emulator=qemu-system-x86_64
    machine=(-machine pc -accel tcg -device isa-debug-exit,iobase=0xf4,iosize=0x04)
    command_line="console=ttyS0 panic=-1 no_timer_check $append"
fi
command -v "$emulator" >/dev/null || { echo "$name: $emulator is missing: run scripts/setup.sh"; exit 1; }

# Milliseconds since the epoch; MS milliseconds as seconds.
now() {
    local microseconds=${EPOCHREALTIME/[.,]/}
    echo "${microseconds:0:13}"
}
seconds() { printf '%d.%d s' $(($1 / 1000)) $(($1 % 1000 / 100)); }

# The console as text, or a word that it is empty.
show_console() {
    if [ -s "$console" ]; then
        tr -d '\r' <"$console" | grep -v '^\s*$'
    else
        echo "$name: the console is empty"
    fi
}

# end_machine: ends the machine that is running, if any, at once or after 10 s.
qemu=
end_machine() {
    [ -n "$qemu" ] || return 0
    kill -TERM "$qemu" 2>/dev/null
    timeout 10 tail --pid="$qemu" -f /dev/null || kill -KILL "$qemu" 2>/dev/null
}
trap end_machine EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# boot: one machine, watched until it ends; sets status (QEMU's, or "not started" or "hung"),
# first (the first line's time in ms after the start, empty without one) and took (ms).
boot() {
    : >"$console"
    local begun now_ms
    begun=$(now)
    first=
    "$emulator" "${machine[@]}" -nodefaults -display none -no-reboot -serial "file:$console" \
        -kernel "$kernel" -initrd "$initramfs" -append "$command_line" "$@" </dev/null >"$console.qemu" 2>&1 &
    qemu=$!
    status=
    while kill -0 "$qemu" 2>/dev/null; do
        now_ms=$(now)
        [ -z "$watch" ] || bash -c "$watch"
        # A verdict on the console (a Raspberry Pi's): the status QEMU's exit device would give.
        local said
        said=$([ -z "$pi" ] || tr -d '\r' <"$console" | sed -n 's/^guest: verdict 0x\(2a\|15\)$/\1/p' | head -n 1)
        if [ -n "$said" ]; then
            [ -n "$first" ] || first=$((now_ms - begun))
            end_machine
            qemu=
            status=$((2 * 0x$said + 1))
            break
        fi
        if [ -z "$first" ] && grep -qF "$started_line" "$console"; then
            first=$((now_ms - begun))
        fi
        if [ -z "$first" ] && [ $((now_ms - begun)) -ge $((start_within * 1000)) ]; then
            status="not started"
        elif [ -n "$first" ] && [ $((now_ms - begun - first)) -ge $((limit * 1000)) ]; then
            status=hung
        fi
        if [ -n "$status" ]; then
            end_machine
            break
        fi
        sleep 0.2
    done
    local qemu_status
    if [ -n "$qemu" ]; then
        wait "$qemu"
        qemu_status=$?
    else
        wait
        qemu_status=$status
    fi
    qemu=
    took=$(($(now) - begun))
    [ -n "$status" ] || status=$qemu_status
    # A guest that reached its first line just before it ended, between two looks.
    [ -n "$first" ] || ! grep -qF "$started_line" "$console" || first=$took
    show_console
    # QEMU's own messages, but for the one it gives when this script ends it.
    grep -v "terminating on signal 15 from pid $$" "$console.qemu" | sed "s/^/$name: qemu: /"
}

rm -f "$console".try*
for ((try = 1; ; try++)); do
    boot "$@"
    if [ "$status" != "not started" ] || [ "$try" -ge "$tries" ]; then break; fi
    mv "$console" "$console.try$try"
    echo "$name: the guest did not start within $start_within s; booting again"
done
times="first line $([ -n "$first" ] && echo "after $(seconds "$first")" || echo never), machine $(seconds "$took")"
case $status in
    "$pass_status") echo "$name: pass: every check passed in the guest; $times"; exit 0 ;;
    "$fail_status") echo "$name: fail: checks failed in the guest (see above); $times" ;;
    0) echo "$name: fail: the guest stopped without a verdict (a panic, or an /init that ended early); $times" ;;
    hung) echo "$name: hung: the guest gave no verdict within $limit s of its first line; $times"; exit 2 ;;
    "not started") echo "$name: not started: the guest did not start within $start_within s, $try times; $times"; exit 3 ;;
    *) echo "$name: fail: QEMU ended with status $status; $times" ;;
esac
exit 1
