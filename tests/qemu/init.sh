#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# /init of the emulated machine: loads the parallel port drivers for QEMU's ports, first the one
# at 0xd010 alone, then both it and the one at 0x378, runs the checks and tells QEMU the verdict
# through isa-debug-exit (see boot.sh for the first line and the codes).
echo "guest: started"
. /lib/guest.sh

# start_holder HOW SECONDS: another program holds the port (with our lock or without it) for
# SECONDS; sets holder once it has the port.
start_holder() {
    hold "the $1 holder" hwcheck hold "$2" "$1"
    held=$(watchdog 20 parport list | sed -n '/^parport0:/,/^parport1:/p' | grep 'held by:')
    case $held in *nobody* | "") fail "parport list while held: '$held'" ;; *) echo "ok parport list while held:$held" ;; esac
}

# hold_and_try HOW DEVICE: another program holds the port for 8 s; a write through DEVICE must be
# refused, saying so, after the 3 s wait and before the holder lets go.
hold_and_try() {
    start_holder "$1" 8
    watchdog 20 env INPOUT32_DEVICE="$2" hwcheck busy 2.9 || fail "busy port, $1 holder"
    await "$holder" 20 || fail "the $1 holder"
}

step "direct I/O before any parport driver: auto must fall back to it"
watchdog 30 hwcheck roundtrip || fail "auto without ppdev"
refusal=$(watchdog 30 env INPOUT32_DEVICE=ppdev hwcheck roundtrip) &&
    fail "ppdev alone worked with no driver"
echo "ok ppdev alone, with no driver, refuses: ${refusal#FAIL }"

# expect_list TEXT...: parport list must succeed and print every TEXT.
expect_list() {
    listing=$(watchdog 30 parport list 2>&1)
    status=$?
    echo "$listing"
    [ "$status" -eq 0 ] || fail "parport list: status $status"
    for part in "$@"; do
        echo "$listing" | grep -qF -- "$part" || fail "parport list does not say '$part'"
    done
}

step "a port at a non-legacy base only: parport_pc io=0xd010 (QEMU's port at 0x378 stays unlisted)"
refusal=$(watchdog 30 parport list 2>&1)
[ $? -eq 0 ] && echo "$refusal" | grep -q "no parallel port and no GPIO chip found: .*modprobe parport_pc" &&
    echo "ok parport list with no driver: status 0, saying so" || fail "parport list with no driver: $refusal"
insmod /lib/modules/parport.ko &&
    insmod /lib/modules/parport_pc.ko io=0xd010 irq=none &&
    insmod /lib/modules/ppdev.ko || fail "cannot load the parallel port drivers"
expect_list "parport0: base 0xd010" "device /dev/parport0" "access:  you may open it" \
    "auto uses parport0 for I/O addresses 0x378 to 0x37a"
for device in ppdev:/dev/parport0 ppdev auto direct:0xd010; do
    watchdog 30 env INPOUT32_DEVICE=$device hwcheck remap 0xd010 0x378 ||
        fail "the programs' port through $device on the only port, at 0xd010"
done
# auto says once, on standard error, which port it uses and how to choose another.
watchdog 30 hwcheck remap 0xd010 0x378 2>/tmp/notice >/dev/null || fail "auto, unset"
cat /tmp/notice
[ "$(grep -c 'using the only one the kernel lists, parport0 at 0xd010 (/dev/parport0)' /tmp/notice)" = 1 ] &&
    grep -q 'set INPOUT32_DEVICE=ppdev:/dev/parportN' /tmp/notice &&
    echo "ok auto names the port once" || fail "auto's notice"
refusal=$(watchdog 30 env INPOUT32_DEVICE=direct:0x3f8 hwcheck roundtrip)
echo "$refusal" | grep -q "0x3f8 is not the base address of a parallel port" &&
    echo "ok direct:0x3f8 refused: ${refusal#FAIL }" || fail "direct:0x3f8 was not refused: $refusal"
rmmod parport_pc || fail "cannot unload parport_pc"
rm -f /run/lock/inpout32-parport*.control /run/inpout32/inpout32-parport*.control

step "two ports: parport_pc io=0x378,0xd010 irq=none,none, ppdev"
insmod /lib/modules/parport_pc.ko io=0x378,0xd010 irq=none,none || fail "cannot load parport_pc"
echo "base-addr: $(tr '\t' ' ' </proc/sys/dev/parport/parport0/base-addr)"
ls -l /dev/parport0 /dev/parport1
expect_list "parport0: base 0x378" "parport1: base 0xd010" "device /dev/parport1" \
    "choose:  INPOUT32_DEVICE=ppdev:/dev/parport1" "auto uses parport0 for I/O addresses 0x378 to 0x37a"
json=$(watchdog 30 parport list --json)
echo "$json"
echo "$json" | grep -q '"number": 1, "name": "parport1", "base": 53264' &&
    echo "$json" | grep -q '"auto": true, "setting": "ppdev:/dev/parport0"' &&
    echo "ok parport list --json" || fail "parport list --json"
for device in ppdev:/dev/parport1 direct:0xd010; do
    watchdog 30 env INPOUT32_DEVICE=$device hwcheck remap 0xd010 0x378 ||
        fail "the programs' port through $device on the second port"
done
for device in auto ppdev:/dev/parport0 direct:0x378; do
    watchdog 30 env INPOUT32_DEVICE=$device hwcheck remap 0x378 0xd010 ||
        fail "the programs' port through $device on the port at 0x378"
done
# Direct I/O never sets the data-direction bit (0x20) of a listed port's control register,
# whichever way leads to it: plain direct at 0xd012, direct:0xd010 at the programs' 0x37a.
for way in direct=0xd012 direct:0xd010=0x37a; do
    watchdog 30 env INPOUT32_DEVICE=${way%=*} parport write ${way#*=} 0x24 || fail "$way: write"
    control=$(watchdog 30 env INPOUT32_DEVICE=direct parport read 0xd012)
    if [ -n "$control" ] && [ $((control & 0x20)) -eq 0 ]; then
        echo "ok $way: 0x24 written, control register $control, data-direction bit clear"
    else
        fail "$way: 0x24 written, the control register at 0xd012 reads '$control'"
    fi
done
rm -f /run/lock/inpout32-parport*.control /run/inpout32/inpout32-parport*.control

step "round trips through each backend"
for device in ppdev:/dev/parport0 ppdev auto direct; do
    watchdog 30 env INPOUT32_DEVICE=$device hwcheck roundtrip || fail "round trip through $device"
done

step "direct I/O reaches parallel port registers only"
# refused WHAT COMMAND...: COMMAND must end with status 1 saying the address is no port register.
refused() {
    what=$1
    shift
    said=$(watchdog 30 "$@" 2>&1)
    status=$?
    if [ "$status" -eq 1 ] && echo "$said" | grep -q "is not a register of a parallel port"; then
        echo "ok $what refused: $said"
    else
        fail "$what: status $status, '$said'"
    fi
}
refused "direct read of 0x80" env INPOUT32_DEVICE=direct parport read 0x80
refused "direct read of 0xcf8" env INPOUT32_DEVICE=direct parport read 0xcf8
refused "direct write of 0 to 0x80" env INPOUT32_DEVICE=direct parport write 0x80 0
refused "auto's fallback for 0xcf8" parport read 0xcf8
for address in 0x378 0x379 0x37a; do
    watchdog 30 env INPOUT32_DEVICE=direct parport read $address >/dev/null ||
        fail "direct read of $address"
done
expect_output "" env INPOUT32_DEVICE=direct parport write 0x378 0x81
expect_output 129 env INPOUT32_DEVICE=direct parport read 0x378

step "two processes sharing the port through ppdev"
two_writers ppdev:/dev/parport0 ppdev:/dev/parport0 3000

step "a port held for long by another program"
hold_and_try locked ppdev:/dev/parport0
hold_and_try foreign auto

step "the parport tool"
expect_output "" parport write 0x378 0x3c
expect_output 60 parport read 888
expect_output 60 env INPOUT32_DEVICE=direct parport read 0x378
# The control register keeps the value written by one program in the next one's accesses.
expect_output "" parport write 0x37a 5
expect_output "" parport write 0x378 1
expect_output 5 parport read 0x37a
parport >/dev/null 2>&1
if [ $? -eq 2 ]; then echo "ok parport with no arguments: status 2"; else fail "parport with no arguments: not status 2"; fi

step "an ordinary user"
chgrp 7 /dev/parport0 && chmod 0660 /dev/parport0
denied=$(watchdog 30 hwcheck as 1000:1000 parport read 0x378 2>&1)
status=$?
echo "$denied"
[ "$status" -eq 1 ] && echo "$denied" | grep -q "Permission denied; join group lp" &&
    echo "$denied" | grep -q "CAP_SYS_RAWIO needed" || fail "a user outside group lp: status $status"
expect_output 1 hwcheck as 1000:1000,7 parport read 0x378
# The control value one member of lp writes is the next one's, with the kernel refusing to open
# other users' files in sticky folders with O_CREAT, as Debian sets it.
rm -f /run/lock/inpout32-parport0.control
echo 2 >/proc/sys/fs/protected_regular
expect_output "" hwcheck as 1000:1000,7 parport write 0x37a 3
expect_output 3 hwcheck as 1001:1001,7 parport read 0x37a
ls -l /run/lock/inpout32-parport0.control

step "a signal while waiting for a port another program holds"
expect_output "" parport write 0x378 0x0f
for how in foreign locked; do
    start_holder $how 6
    hwcheck interrupted >/tmp/waiter.out 2>&1 &
    waiter=$!
    sleep 1
    kill -TERM "$waiter"
    # hwcheck checks that the signal ended the wait (its 3 s bound would say the port is held).
    await "$waiter" 5 || fail "the waiter, SIGTERM while a $how holder has the port: $(cat /tmp/waiter.out)"
    cat /tmp/waiter.out
    await "$holder" 20 || fail "the $how holder"
    expect_output 15 parport read 0x378
done

step "the shared control file"
# One that a user outside group lp made first in /run/lock: never taken over, and each program
# keeps its own control value, saying so once.
rm -f /run/lock/inpout32-parport0.control
hwcheck as 1002:1002 sh -c 'echo 0x01 >/run/lock/inpout32-parport0.control'
said=$(watchdog 30 hwcheck as 1000:1000,7 parport write 0x37a 3 2>&1)
[ "$(printf '%s\n' "$said" | grep -c "the control register is not shared")" -eq 1 ] ||
    fail "a planted control file: '$said'"
planted=$(ls -ln /run/lock/inpout32-parport0.control | awk '{print $1, $3, $4}')
if [ "$planted" = "-rw-r--r-- 1002 1002" ] && [ "$(cat /run/lock/inpout32-parport0.control)" = 0x01 ]; then
    echo "ok a planted control file is left alone: $said"
else
    fail "the planted control file was changed: $planted, $(cat /run/lock/inpout32-parport0.control)"
fi
# The system's own folder, as the package's tmpfiles.d entry makes it, is preferred.
mkdir -m 2770 /run/inpout32 && chgrp 7 /run/inpout32
expect_output "" hwcheck as 1000:1000,7 parport write 0x37a 6
expect_output 6 hwcheck as 1001:1001,7 parport read 0x37a
ls -l /run/inpout32/inpout32-parport0.control || fail "no control file in /run/inpout32"

step "an ordinary user's parport list"
listing=$(watchdog 30 hwcheck as 1000:1000 parport list 2>&1)
echo "$listing" | grep -q "you may not open it: Permission denied; join group lp" &&
    echo "ok parport list outside group lp says how to join it" || fail "parport list as a user: $listing"

step "cost of one Out32: through ppdev at the port's own address and remapped from 0x378"
for round in 1 2 3; do
    watchdog 60 env INPOUT32_DEVICE=ppdev:/dev/parport1 hwcheck bench 20000 0xd010 || fail "ppdev bench"
    watchdog 60 env INPOUT32_DEVICE=ppdev:/dev/parport1 hwcheck bench 20000 0x378 || fail "remapped bench"
done
watchdog 60 env INPOUT32_DEVICE=ppdev:/dev/parport0 hwcheck bench 20000 || fail "ppdev bench at 0x378"
watchdog 60 env INPOUT32_DEVICE=direct hwcheck bench 200000 || fail "direct bench"

finish
