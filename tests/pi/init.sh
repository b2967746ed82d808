#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# /init of the emulated Raspberry Pi 3 B (run.sh): Debian's own kernel, its pinctrl-bcm2835
# driver and its device tree's line names, and our arm64 parport, hwcheck and port library. Each
# "pi: lines BYTE" line asks the host to read the BCM GPIO block through QEMU's monitor and
# check that the header's data lines (BCM 4, 17, 27, 22, 5, 6, 13, 26) are outputs driving
# BYTE, bit 0 first, while the guest waits; "pi: released" that they are inputs again. The
# model has no input levels: the status inputs are checked on the PC's test chip (tests/gpio).
echo "guest: started"
. /lib/guest.sh
mkdir -p /run/user/0
chmod 700 /run/user/0
export XDG_RUNTIME_DIR=/run/user/0
PI=gpio:pi
OFFSETS=gpio:gpiochip0:4,17,27,22,5,6,13,26
NAMES=gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26

# host_checks BYTE WHAT: the host reads the lines now (it answers within the pause).
host_checks() {
    echo "pi: lines $(($1)) $2"
    sleep 3
}

step "the header's chip, as the kernel shows it"
ls -l /dev/gpiochip*
listing=$(watchdog 60 parport list)
echo "$listing"
echo "$listing" | grep -q "^gpiochip0 \[pinctrl-bcm2835\]: 54 lines" || fail "gpiochip0 is not the 54 lines of pinctrl-bcm2835"
echo "$listing" | grep -q "lines:   0 ID_SDA, 1 ID_SCL, 2 SDA1, 3 SCL1, 4 GPIO_GCLK," &&
    echo "ok Debian's line names, line 4 GPIO_GCLK" || fail "not Debian's line names"
echo "$listing" | sed -n '/^gpiochip0 /,/choose:/p' | grep -qF "choose:  INPOUT32_DEVICE=gpio:pi (the Raspberry Pi's header, pinctrl-bcm2835)" &&
    echo "ok parport list proposes gpio:pi" || fail "parport list does not propose gpio:pi"

step "gpio:pi writes, and the lines keep the byte after parport ends"
expect_output "" env INPOUT32_DEVICE=$PI parport write 888 0x96
host_checks 0x96 "after parport write 888 0x96 through gpio:pi ended"
expect_output 150 env INPOUT32_DEVICE=$PI parport read 888

step "the offsets form, the same lines and their holder"
expect_output "" env INPOUT32_DEVICE=$OFFSETS parport write 888 0x69
host_checks 0x69 "after parport write 888 0x69 through $OFFSETS"
expect_output 105 env INPOUT32_DEVICE=$PI parport read 888
listing=$(watchdog 60 parport list)
echo "$listing" | grep -E "holder:  gpiochip0 4,17,27,22,5,6,13,26 kept by pid [0-9]+, uid 0, for 0 programs of ours, driving 0x69$" &&
    echo "ok parport list shows the register in the wiring of gpio:pi" || fail "parport list's holder: $listing"

step "the names of the old documentation are not Debian's"
said=$(watchdog 60 env INPOUT32_DEVICE=$NAMES parport write 888 1 2>&1 >/dev/null)
echo "$said" | grep -qF "no GPIO chip has a line named GPIO4" && echo "ok refused: $said" || fail "the names form: '$said'"

step "two programs share the lines"
: >/tmp/watch.out
env INPOUT32_DEVICE=$PI parport watch 888 >/tmp/watch.out 2>&1 &
watcher=$!
sleep 2
expect_output "" env INPOUT32_DEVICE=$OFFSETS parport write 888 0x33
sleep 2
kill "$watcher"
wait "$watcher"
cat /tmp/watch.out
grep -q "0x33\|51" /tmp/watch.out && echo "ok the watcher through gpio:pi saw the other program's 0x33" ||
    fail "the watcher saw: $(cat /tmp/watch.out)"
host_checks 0x33 "written while a watcher held the lines"

step "two of our programs write at once, through gpio:pi and the offsets form"
# Each of 50 writes of each succeeds: they share the lines. (Whether a reader sees a byte half
# written is not asked here: the BCM block sets and clears lines with two registers, and
# Debian's driver sets the lines one by one, so it may; see docs/gpio-boards.md.)
writes() {
    i=0
    while [ "$i" -lt 50 ]; do
        env INPOUT32_DEVICE="$1" parport write 888 "$2" || { echo "write $i of $2 failed"; return 1; }
        i=$((i + 1))
    done
}
watchdog 240 writes $PI 0x0f >/tmp/w1 2>&1 &
first=$!
watchdog 240 writes $OFFSETS 0xf0 >/tmp/w2 2>&1 &
second=$!
wait "$first" && wait "$second" && echo "ok 50 writes through each form at once" ||
    fail "two writers at once: $(cat /tmp/w1 /tmp/w2)"
last=$(watchdog 30 env INPOUT32_DEVICE=$PI parport read 888)
case $last in 15 | 240) echo "ok the lines keep the last byte written, $last" ;; *) fail "after two writers the lines read '$last'" ;; esac
host_checks "${last:-0}" "after two writers at once"

step "a killed writer's lines go dark within 3 s"
start_stayer $PI 0x5a
host_checks 0x5a "while a program that wrote 0x5a runs"
kill -9 "$stayer"
killed=$(awk '{ printf "%d", $1 * 1000 }' /proc/uptime)
wait "$stayer" 2>/dev/null
# The holder's zeroing of a vanished program is seen by our programs without waiting for it.
until [ "$(env INPOUT32_DEVICE=$PI parport read 888)" = 0 ]; do
    [ $(($(awk '{ printf "%d", $1 * 1000 }' /proc/uptime) - killed)) -lt 3000 ] || break
    sleep 0.1
done
dark=$(($(awk '{ printf "%d", $1 * 1000 }' /proc/uptime) - killed))
[ "$dark" -lt 3000 ] && echo "ok dark $dark ms after SIGKILL" || fail "not dark within 3 s of SIGKILL"
sleep 1
echo "pi: released after the holder let the lines at 0 go"
sleep 3

# The verdict, on the console: a Raspberry Pi has no exit device (boot.sh ends the machine).
echo "GUEST VERDICT: $failures checks failed"
[ "$failures" -eq 0 ] && echo "guest: verdict 0x2a" || echo "guest: verdict 0x15"
sleep 600
