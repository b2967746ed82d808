#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# /init of the emulated machine with the test GPIO chip (run.sh): loads the module with two chips
# and drives their lines through the port library's GPIO backend, with parport and hwcheck, while
# the host plays a loopback plug: it drives each chip's five input lines to the levels of data
# lines 3 to 7 (testgpio1: D3..D7 to S3..S7; testgpio0, the Raspberry Pi's wiring: GPIO22, GPIO5,
# GPIO6, GPIO13, GPIO26 to GPIO23, GPIO24, GPIO25, GPIO12, GPIO16). The registers are read
# through the module's debugfs files.
echo "guest: started"
. /lib/guest.sh
mount -t debugfs debugfs /sys/kernel/debug
# Each user's runtime folder, as a session has it: the holders of the GPIO lines listen there.
mkdir -p /run/user/0 /run/user/1000
chmod 700 /run/user/0 /run/user/1000
chown 1000:1000 /run/user/1000
export XDG_RUNTIME_DIR=/run/user/0
AS_USER="env XDG_RUNTIME_DIR=/run/user/1000 hwcheck as"

ONE_OFFSETS=gpio:gpiochip1:0,1,2,3,4,5,6,7:8,9,10,11,12
ONE_LABEL=gpio:testgpio1:D0,D1,D2,D3,D4,D5,D6,D7:S3,S4,S5,S6,S7
ONE_PATH=gpio:/dev/gpiochip1:D0,1,D2,3,D4,5,D6,7:S3,9,S5,11,S7
ONE_NAMES=gpio:D0,D1,D2,D3,D4,D5,D6,D7:S3,S4,S5,S6,S7
ONE_DATA=gpio:gpiochip1:0,1,2,3,4,5,6,7
ONE_REVERSED=gpio:gpiochip1:7,6,5,4,3,2,1,0
PI=gpio:GPIO4,GPIO17,GPIO27,GPIO22,GPIO5,GPIO6,GPIO13,GPIO26:GPIO23,GPIO24,GPIO25,GPIO12,GPIO16
PI_OFFSETS="4 17 27 22 5 6 13 26"
TWO_CHIPS=gpio:D0,D1,D2,D3,GPIO4,GPIO5,GPIO6,GPIO7

# register CHIP NAME: a register of testgpioCHIP, as its debugfs file shows it.
register() { awk -v name="$2" '$1 == name { print $2 }' "/sys/kernel/debug/testgpio/testgpio$1"; }

# lines CHIP REGISTER OFFSETS...: the bits of the register at those lines, bit 0 first, as a byte.
lines() {
    word=$(register "$1" "$2")
    shift 2
    byte=0 bit=0
    for offset in "$@"; do
        byte=$((byte | ((word >> offset & 1) << bit)))
        bit=$((bit + 1))
    done
    echo "$byte"
}

# ms: milliseconds since boot.
ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }

# mirrored VALUE WANT: parport reads WANT at 0x379 through VALUE, once the host has seen the data
# lines and driven the inputs (for at most 120 s).
mirrored() {
    since=$(ms)
    while :; do
        got=$(watchdog 30 env INPOUT32_DEVICE="$1" parport read 0x379)
        [ "$got" = "$(($2))" ] && { echo "ok 0x379 reads $got, the inputs the host drove after $(($(ms) - since)) ms [$1]"; return; }
        [ $(($(ms) - since)) -lt 120000 ] || { fail "0x379 reads '$got', not $(($2)), through $1"; return; }
        sleep 0.05
    done
}

# driven CHIP OFFSETS...: the byte the lines drive (an input drives nothing), bit 0 first.
driven() {
    chip=$1
    shift
    echo $(($(lines "$chip" value "$@") & $(lines "$chip" dir "$@")))
}

# stays CHIP "OFFSETS" BYTE WHAT: the lines drive BYTE in each of 50 samples over a second.
stays() {
    n=0
    while [ "$n" -lt 50 ]; do
        now=$(driven "$1" $2)
        [ "$now" = "$(($3))" ] || { fail "$4: testgpio$1 drives $now, not $(($3)), in sample $n"; return; }
        sleep 0.02
        n=$((n + 1))
    done
    echo "ok $4: testgpio$1 drives $(($3)) in 50 samples over a second"
}

# let_go CHIP "OFFSETS" WHAT: nobody holds the lines within 3 s (their holder has let them go).
let_go() {
    since=$(ms)
    until [ "$(lines "$1" held $2)" = 0 ]; do
        [ $(($(ms) - since)) -lt 3000 ] || { fail "$3: testgpio$1 still holds $(lines "$1" held $2) after 3 s"; return; }
        sleep 0.05
    done
    echo "ok $3: let go after $(($(ms) - since)) ms"
}

# dark VALUE CHIP "OFFSETS": parport writes 0 through VALUE, and the lines' holder lets them go.
dark() {
    expect_output "" env INPOUT32_DEVICE="$1" parport write 888 0
    let_go "$2" "$3" "0 through $1"
}

# write_through VALUE CHIP "OFFSETS" BYTE: parport writes BYTE through VALUE; the chip's lines
# show it as outputs, in one change of their levels, held by our holder once parport has ended
# and still driven, the host sees them (the inputs follow bits 3 to 7), and parport reads BYTE
# back.
write_through() {
    value=$1 chip=$2 offsets=$3 byte=$(($4))
    changes=$(register "$chip" changes)
    old=$(lines "$chip" value $offsets)
    expect_output "" env INPOUT32_DEVICE="$value" parport write 888 "$byte"
    shown=$(lines "$chip" value $offsets) outputs=$(lines "$chip" dir $offsets)
    held=$(lines "$chip" held $offsets) steps=$(($(register "$chip" changes) - changes))
    wanted=$([ "$old" = "$byte" ] && echo 0 || echo 1)
    if [ "$shown" = "$byte" ] && [ "$outputs" = 255 ] && [ "$held" = 255 ] && [ "$steps" = "$wanted" ]; then
        echo "ok testgpio$chip shows $byte on its lines, outputs, kept, in $steps change [$value]"
    else
        fail "testgpio$chip shows $shown, outputs $outputs, held $held, $steps changes after writing $byte [$value]"
    fi
    mirrored "$value" $((byte & 0xf8))
    expect_output "$byte" env INPOUT32_DEVICE="$value" parport read 888
}

# refused WHAT VALUE TEXT COMMAND...: COMMAND, through VALUE, ends with status 1 and one line on
# standard error that holds TEXT.
refused() {
    what=$1 value=$2 text=$3
    shift 3
    said=$(watchdog 30 env INPOUT32_DEVICE="$value" "$@" 2>&1 >/dev/null)
    status=$?
    if [ "$status" -eq 1 ] && [ "$(echo "$said" | wc -l)" -eq 1 ] && echo "$said" | grep -qF -- "$text"; then
        echo "ok $what refused: $said"
    else
        fail "$what: status $status, '$said'"
    fi
}

step "the test chip: two chips, root's alone"
# Released lines turn into inputs, as on mainline kernels, unless the machine was started with
# testgpio.released=keep on its command line (the second run).
released=1
grep -q "testgpio.released=keep" /proc/cmdline && released=0
echo "released lines turn into inputs: $released"
insmod /lib/modules/testgpio.ko chips=2 released_to_input=$released || fail "cannot load testgpio.ko"
ls -l /dev/gpiochip0 /dev/gpiochip1

step "parport list"
listing=$(watchdog 30 parport list)
status=$?
echo "$listing"
for part in "gpiochip0 [testgpio0]: 32 lines, device /dev/gpiochip0" \
    "choose:  INPOUT32_DEVICE=gpio:gpiochip0:0,1,2,3,4,5,6,7:8,9,10,11,12 (thirteen unnamed or plain lines, none left out)" \
    "gpiochip1 [testgpio1]: 32 lines, device /dev/gpiochip1" \
    "13-30 unnamed, 31 GPIO17" "choose:  INPOUT32_DEVICE=$ONE_OFFSETS" "auto never uses GPIO lines"; do
    echo "$listing" | grep -qF -- "$part" || fail "parport list does not say '$part'"
done
[ "$status" -eq 0 ] || fail "parport list with GPIO chips and no parallel port: status $status"
json=$(watchdog 30 parport list --json)
echo "$json" | grep -qF '"name": "gpiochip1", "device": "/dev/gpiochip1", "may_open": true, "problem": null, "label": "testgpio1", "lines": 32, "line_names": ["D0", "D1"' &&
    echo "$json" | grep -qF '"setting": "gpio:gpiochip0:0,1,2,3,4,5,6,7:8,9,10,11,12", "chosen": "thirteen unnamed or plain lines, none left out"' && echo "ok parport list --json" || fail "parport list --json: $json"

step "the first write: inputs turn into outputs at their levels, then the byte changes at once"
# D2..D5 driven high from outside (and S3..S5 with them, as the plug would).
echo 0x73c >/sys/kernel/debug/testgpio/testgpio1
expect_output 60 env INPOUT32_DEVICE=$ONE_OFFSETS parport read 888
[ "$(lines 1 dir 0 1 2 3 4 5 6 7)" = 0 ] && echo "ok reading left the lines inputs" || fail "reading turned lines around"
write_through $ONE_OFFSETS 1 "0 1 2 3 4 5 6 7" 0xc3
[ "$(register 1 sets)" = 1 ] && echo "ok one set call for the eight lines" || fail "$(register 1 sets) set calls"
expect_output 195 env INPOUT32_DEVICE=$ONE_OFFSETS parport read 888
[ "$(lines 1 dir 0 1 2 3 4 5 6 7)" = 255 ] && echo "ok reading left the lines outputs" || fail "reading turned lines around"

step "each form of the value"
for value in $ONE_OFFSETS $ONE_LABEL $ONE_PATH $ONE_NAMES; do
    write_through "$value" 1 "0 1 2 3 4 5 6 7" 0xa5
    write_through "$value" 1 "0 1 2 3 4 5 6 7" 0x5a
done
# Names on every chip: testgpio0 has GPIO0..GPIO31, testgpio1 a GPIO17 of its own too, and the
# first chip's is taken.
write_through $PI 0 "$PI_OFFSETS" 0x96
write_through $PI 0 "$PI_OFFSETS" 0x69
[ $(($(register 1 value) >> 31)) = 0 ] && [ $(($(register 1 dir) >> 31)) = 0 ] &&
    echo "ok testgpio1's GPIO17 untouched" || fail "testgpio1's GPIO17 was driven"
watchdog 30 env INPOUT32_DEVICE=$PI hwcheck roundtrip || fail "round trip on the Raspberry Pi's lines"
# Names on two chips: each chip's lines are set in a request of their own, once the holders of
# the lines above have let them go.
dark $ONE_OFFSETS 1 "0 1 2 3 4 5 6 7"
dark $PI 0 "$PI_OFFSETS"
expect_output "" env INPOUT32_DEVICE=$TWO_CHIPS parport write 888 0x5a
[ "$(lines 1 value 0 1 2 3)" = 10 ] && [ "$(lines 0 value 4 5 6 7)" = 5 ] &&
    echo "ok 0x5a over two chips: 0xa on testgpio1's D0..D3, 0x5 on testgpio0's GPIO4..GPIO7" ||
    fail "0x5a over two chips: $(lines 1 value 0 1 2 3) on testgpio1, $(lines 0 value 4 5 6 7) on testgpio0"
expect_output 90 env INPOUT32_DEVICE=$TWO_CHIPS parport read 888
dark $TWO_CHIPS 1 "0 1 2 3"
let_go 0 "4 5 6 7" "testgpio0's share of the two chips' lines"

step "a reversed list reverses the byte"
expect_output "" env INPOUT32_DEVICE=$ONE_REVERSED parport write 888 0x01
[ "$(lines 1 value 0 1 2 3 4 5 6 7)" = 128 ] && echo "ok 1 through 7,6,...,0 drives line 7" ||
    fail "1 through 7,6,...,0 drives $(lines 1 value 0 1 2 3 4 5 6 7)"
listing=$(watchdog 30 parport list)
# The holder's lines in the order of the bits, and the register they show in it.
echo "$listing" | grep -E "holder:  gpiochip1 7,6,5,4,3,2,1,0 kept by pid [0-9]+, uid 0, for 0 programs of ours, driving 0x1$" &&
    echo "ok parport list shows the reversed wiring's register" || fail "parport list, reversed wiring: $listing"
watchdog 30 parport list --json | grep -qE '"lines": "gpiochip1 7,6,5,4,3,2,1,0;", "programs": 0, "data": true, "outputs": true, "levels": 128, "register": 1\}' &&
    echo "ok parport list --json gives the register and the levels" || fail "parport list --json: $(parport list --json)"
expect_output 1 env INPOUT32_DEVICE=$ONE_REVERSED parport read 888
expect_output 128 env INPOUT32_DEVICE=$ONE_OFFSETS parport read 888
# Let go, so that the holders that follow are started in the order of the offsets.
dark $ONE_REVERSED 1 "0 1 2 3 4 5 6 7"

step "the addresses the lines serve"
refused "0x37a" $ONE_OFFSETS "reaches I/O addresses 0x378 (its eight data lines) and 0x379 (its five input lines), not 0x37a: Invalid argument" parport write 0x37a 1
refused "0x379 without input lines" $ONE_DATA "only, not 0x379: Invalid argument; for the status register, add five input lines" parport read 0x379
refused "0x278" $ONE_DATA "reaches I/O address 0x378 (its eight data lines) only, not 0x278: Invalid argument" parport read 0x278

step "malformed values end the program at load, in one line"
listed="; parport list shows the GPIO chips and their lines"
refused "an unknown chip" gpio:nosuchchip:0,1,2,3,4,5,6,7 "no GPIO chip is labelled nosuchchip$listed" parport write 888 1
refused "a missing chip" gpio:gpiochip7:0,1,2,3,4,5,6,7 "cannot open the GPIO chip /dev/gpiochip7: No such file or directory$listed" parport write 888 1
refused "an unknown line" gpio:gpiochip1:D0,D1,D2,D3,D4,D5,D6,NOPE "gpiochip1 [testgpio1] has no line named NOPE$listed" parport write 888 1
refused "an unknown name" gpio:D0,D1,D2,D3,D4,D5,D6,NOPE "no GPIO chip has a line named NOPE$listed" parport write 888 1
refused "a line past the end" gpio:gpiochip1:0,1,2,3,4,5,6,32 "line 32 is past the end of gpiochip1 [testgpio1], which has 32 lines (0 to 31)$listed" parport write 888 1
refused "one line twice" gpio:gpiochip1:D0,1,2,3,4,5,6,0 "two of its lines are D0 (gpiochip1 line 0); a line serves one bit$listed" parport write 888 1
refused "seven lines" gpio:gpiochip1:0,1,2,3,4,5,6 "gives 7 data lines, not 8" parport write 888 1
refused "gpio:pi on chips that are no Raspberry Pi's header" gpio:pi "no GPIO chip is a Raspberry Pi's header (a chip labelled pinctrl-bcm2835, pinctrl-bcm2711 or pinctrl-rp1); on another board choose the lines with gpio:CHIP:L0,L1,L2,L3,L4,L5,L6,L7 or gpio:N0,N1,N2,N3,N4,N5,N6,N7$listed" parport write 888 1

step "two of our programs at once on the same lines"
two_writers $ONE_OFFSETS $ONE_LABEL 1000

step "a running program's byte stays driven; a killed one's goes dark within 3 s"
start_stayer $ONE_OFFSETS 0x3c
stays 1 "0 1 2 3 4 5 6 7" 0x3c "a program that wrote once and waits"
listing=$(watchdog 30 parport list)
echo "$listing" | grep -E "holder:  gpiochip1 0,1,2,3,4,5,6,7 kept by pid [0-9]+, uid 0, for 1 program of ours, driving 0x3c" &&
    echo "ok parport list names the holder" || fail "parport list does not name the holder: $listing"
watchdog 30 parport list --json | grep -qE '"holders": \[\{"pid": [0-9]+, "uid": 0, "user": "uid 0", "lines": "gpiochip1 0,1,2,3,4,5,6,7;", "programs": 1, "data": true, "outputs": true, "levels": 60, "register": 60\}\]' &&
    echo "ok parport list --json names the holder" || fail "parport list --json: $(parport list --json)"
# A watcher and a writer at once: the watcher sees the write, the writer's byte stays.
env INPOUT32_DEVICE=$ONE_OFFSETS parport watch 888 >/tmp/watch.out 2>&1 &
watcher=$!
sleep 1
expect_output "" env INPOUT32_DEVICE=$ONE_OFFSETS parport write 888 0x24
sleep 1
grep -q " 36 (0x24)" /tmp/watch.out && echo "ok the watcher saw the writer's 0x24" || fail "the watcher saw: $(cat /tmp/watch.out)"
stays 1 "0 1 2 3 4 5 6 7" 0x24 "a write beside a watcher and a waiting program"
kill -TERM "$watcher"
await "$watcher" 10 || fail "the watcher did not end on SIGTERM"
stays 1 "0 1 2 3 4 5 6 7" 0x24 "after the watcher ended in order"
since=$(ms)
kill -KILL "$stayer"
until [ "$(driven 1 0 1 2 3 4 5 6 7)" = 0 ]; do
    [ $(($(ms) - since)) -lt 3000 ] || break
    sleep 0.02
done
[ "$(driven 1 0 1 2 3 4 5 6 7)" = 0 ] && echo "ok a program killed with SIGKILL: its lines dark after $(($(ms) - since)) ms" ||
    fail "3 s after SIGKILL testgpio1 still drives $(driven 1 0 1 2 3 4 5 6 7)"
let_go 1 "0 1 2 3 4 5 6 7" "with nobody left and the lines at 0"

step "parport write leaves its byte driven after it ends"
expect_output "" env INPOUT32_DEVICE=$ONE_OFFSETS parport write 888 0x81
stays 1 "0 1 2 3 4 5 6 7" 0x81 "after parport write 888 0x81 ended"
dark $ONE_OFFSETS 1 "0 1 2 3 4 5 6 7"

step "the session's end lets the lines go as they are"
# At logout the runtime folder is emptied and unmounted: the holder, which watches its folder,
# ends without writing the lines, and a program of the next session takes them again.
expect_output "" env INPOUT32_DEVICE=$ONE_OFFSETS parport write 888 0x42
stays 1 "0 1 2 3 4 5 6 7" 0x42 "before the session's end"
rm -rf /run/user/0/inpout32
let_go 1 "0 1 2 3 4 5 6 7" "the session's runtime folder removed"
# A driver that keeps released lines driven shows that they were let go unwritten.
[ "$released" = 1 ] || stays 1 "0 1 2 3 4 5 6 7" 0x42 "let go unwritten"
dark $ONE_OFFSETS 1 "0 1 2 3 4 5 6 7"

step "a line another program holds"
# A program that is not ours holds D3 until it is ended.
hold "the holder" gpiocheck hold gpiochip1 3 3600 intruder
watchdog 30 parport list | grep -F "held:    3 D3 by intruder" || fail "parport list does not show the holder"
watchdog 20 env INPOUT32_DEVICE=$ONE_OFFSETS hwcheck busy 2.9 || fail "a held line"
refused "a line held for long" $ONE_OFFSETS "the GPIO line D3 (gpiochip1 line 3) has been held by intruder for more than 3 s: Device or resource busy; try again once it lets the lines go" parport write 888 1
kill "$holder"
await "$holder" 30
hold "the holder" gpiocheck hold gpiochip1 3 3600 intruder
env INPOUT32_DEVICE=$ONE_OFFSETS hwcheck interrupted >/tmp/waiter.out 2>&1 &
waiter=$!
sleep 1
kill -TERM "$waiter"
await "$waiter" 5 || fail "the waiter, SIGTERM while a line is held: $(cat /tmp/waiter.out)"
cat /tmp/waiter.out
kill "$holder"
await "$holder" 30

step "an ordinary user"
refused "a user, the chips root's" $ONE_OFFSETS "cannot open the GPIO chip /dev/gpiochip1: Permission denied; only root may open it: an administrator gives it to group gpio with sudo parport gpio-group gpiochip1; then join group gpio" $AS_USER 1000:1000 parport write 888 1
# As parport gpio-group (or the Raspberry Pi's system) arranges it: the chips in group gpio, mode
# 0660.
chgrp 997 /dev/gpiochip0 /dev/gpiochip1 && chmod 0660 /dev/gpiochip0 /dev/gpiochip1
refused "a user outside group gpio" $ONE_OFFSETS "cannot open the GPIO chip /dev/gpiochip1: Permission denied; join group gpio (sudo adduser \$USER gpio, then log in again)" $AS_USER 1000:1000 parport write 888 1
refused "a user outside group gpio, by names" $PI "Permission denied; join group gpio" $AS_USER 1000:1000 parport write 888 1
listing=$(watchdog 30 $AS_USER 1000:1000 parport list 2>&1)
echo "$listing" | grep -qF "you may not open it: Permission denied; join group gpio" &&
    echo "ok parport list outside group gpio says how to join it" || fail "parport list as a user: $listing"
expect_output "" env INPOUT32_DEVICE=$ONE_OFFSETS $AS_USER 1000:1000,997 parport write 888 0x42
expect_output 66 env INPOUT32_DEVICE=$ONE_OFFSETS $AS_USER 1000:1000,997 parport read 888
# The user's holder keeps 0x42; root's programs are refused at once, told whose the lines are.
refused "another user's lines" $ONE_OFFSETS "the GPIO line D0 (gpiochip1 line 0) is held for parport, which claims to be a program of uid 1000: Device or resource busy; the lines are let go once that user's programs have ended and written 0 to them; ask that user to end them, or choose other lines" parport write 888 1
expect_output "" env INPOUT32_DEVICE=$ONE_OFFSETS $AS_USER 1000:1000,997 parport write 888 0
let_go 1 "0 1 2 3 4 5 6 7" "the user's lines at 0"

step "cost of one Out32 through GPIO beside a bare loop, on the same chip"
for round in 1 2 3; do
    watchdog 120 gpiocheck bench gpiochip1 20000 || fail "bare bench"
    watchdog 120 env INPOUT32_DEVICE=$ONE_DATA hwcheck bench 20000 || fail "Out32 bench"
    dark $ONE_DATA 1 "0 1 2 3 4 5 6 7"
done

step "the last write, which the host reads in the file once the machine has ended"
write_through $ONE_OFFSETS 1 "0 1 2 3 4 5 6 7" 0x5a
echo "final write: 0x5a"

finish
