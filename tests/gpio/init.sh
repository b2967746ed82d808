#!/bin/busybox sh
# /init of the emulated machine that shows the test GPIO chip at work (demo.sh): loads the module
# with two chips, drives and reads their lines with gpiod's tools, the debugfs files and
# gpiocheck (libgpiod as the port library uses it), while the host watches the register file
# and drives inputs; tells QEMU the verdict through isa-debug-exit (codes in demo.sh).
/bin/busybox --install -s /bin
export PATH=/bin:/usr/bin:/opt/gpio
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t debugfs debugfs /sys/kernel/debug
echo "init started at $(cut -d ' ' -f 1 /proc/uptime) s of uptime"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() { echo "== $*"; }
ms() { awk '{ printf "%d", $1 * 1000 }' /proc/uptime; }

# expect TEXT COMMAND...: COMMAND must succeed and print exactly TEXT.
expect() {
    want=$1
    shift
    got=$("$@" 2>&1)
    status=$?
    if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
        echo "ok $*: $(echo "$got" | tr '\n' ' ')"
    else
        fail "$* printed '$got' (status $status), not '$want'"
    fi
}

# registers CHIP: the chip's debugfs file, whose lines are "NAME VALUE".
registers() { cat "/sys/kernel/debug/testgpio/testgpio$1"; }

# expect_registers CHIP NAME=VALUE...: each register of the chip's debugfs file has its value.
expect_registers() {
    chip=$1
    shift
    shown=$(registers "$chip")
    before=$failures
    for pair in "$@"; do
        got=$(echo "$shown" | awk -v name="${pair%%=*}" '$1 == name { print $2 }')
        [ "$got" = "${pair#*=}" ] || fail "testgpio$chip: ${pair%%=*} is $got, not ${pair#*=}"
    done
    [ "$failures" -eq "$before" ] && echo "ok testgpio$chip: $*"
}

step "the module, two chips"
insmod /lib/modules/testgpio.ko chips=2 || fail "cannot load testgpio.ko"
dmesg | grep -i -e testgpio -e taint -e collision
expect "gpiochip0 [testgpio0] (32 lines)
gpiochip1 [testgpio1] (32 lines)" gpiodetect
gpioinfo gpiochip1 | sed -n '1,3p;9,16p;33p'
expect "gpiochip0 17" gpiofind GPIO17
expect "gpiochip0 31" gpiofind GPIO31
expect "gpiochip1 0" gpiofind D0
expect "gpiochip1 12" gpiofind S7
gpioinfo gpiochip1 | grep -q 'line  13: *unnamed' && echo "ok gpiochip1 line 13 is unnamed" ||
    fail "gpiochip1 line 13 has a name"
ls -l /dev/gpiochip0 /dev/gpiochip1
for chip in 0 1; do
    [ "$(stat -c '%A %u %g' /dev/gpiochip$chip)" = "crw------- 0 0" ] ||
        fail "/dev/gpiochip$chip is not root's alone"
done

step "eight lines set with one gpioset call, seen from the host"
set_at=$(ms)
gpioset gpiochip0 0=1 1=0 2=1 3=0 4=0 5=1 6=0 7=1 || fail "gpioset"
registers 0
# Levels given with the request are set as each line turns to output: no set calls.
expect_registers 0 value=0x000000a5 dir=0x000000ff held=0x00000000 sets=0 levels=0x000000a5
# The host answers on GPIO31 once it has seen the eight lines in the shared file.
until [ "$(gpioget gpiochip0 31)" = 1 ] || [ $(($(ms) - set_at)) -gt 30000 ]; do sleep 0.02; done
if [ "$(gpioget gpiochip0 31)" = 1 ]; then
    echo "ok the host saw the lines and drove GPIO31 high: $(($(ms) - set_at)) ms after gpioset"
else
    fail "the host never drove GPIO31"
fi

step "read back with gpioget: the lines turn to inputs and keep their levels"
expect "1 0 1 0 0 1 0 1" gpioget gpiochip0 0 1 2 3 4 5 6 7
expect_registers 0 dir=0x00000000 input=0x800000a5 levels=0x800000a5
expect "0" gpioget gpiochip0 8

step "inputs driven through debugfs"
echo 0x1100 >/sys/kernel/debug/testgpio/testgpio1 || fail "writing the debugfs file"
expect "1 0 0 0 1" gpioget gpiochip1 8 9 10 11 12
echo 0 >/sys/kernel/debug/testgpio/testgpio1
expect "0 0 0 0 0" gpioget gpiochip1 8 9 10 11 12
echo nonsense >/sys/kernel/debug/testgpio/testgpio1 2>/dev/null && fail "the debugfs file took 'nonsense'"
expect_registers 1 input=0x00000000

step "D0..D7 and S3..S7 by name, as the port library will drive them; the host drives S3..S7"
gpiocheck lines 0x5a 0xb0 || fail "gpiocheck lines"
# One set for the eight lines; the request's own levels were zeros, set without a set call.
expect_registers 1 value=0x0000005a dir=0x000000ff input=0x00001600 sets=1 held=0x00000000

step "a line another program holds"
gpioset --mode=signal gpiochip1 3=1 &
holder=$!
tries=0
until gpioinfo gpiochip1 | grep -q 'line   3:.*"gpioset"' || [ "$tries" -ge 100 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
gpioinfo gpiochip1 | grep 'line   3:'
gpiocheck held gpiochip1 3 gpioset || fail "gpiocheck held"
if refusal=$(rmmod testgpio 2>&1); then
    fail "the module was unloaded while a line was held"
else
    echo "ok rmmod refused while gpioset holds a line: $refusal"
fi
kill "$holder"
wait "$holder"
expect_registers 1 held=0x00000000

step "libgpiod 1.6 as the port library will lean on it"
gpiocheck facts || fail "gpiocheck facts"

step "an ordinary user"
gpiocheck as 1000:1000 gpiocheck refused /dev/gpiochip0 || fail "uid 1000 opened /dev/gpiochip0"
said=$(gpiocheck as 1000:1000 gpioget gpiochip0 0 2>&1) && fail "uid 1000 read a line: $said"
echo "ok uid 1000's gpioget refused: $said"
# One chip open to everyone, the other not: a lookup by name over every chip.
chmod 0666 /dev/gpiochip1
echo "note: uid 1000 looks D0 up with gpiochip1 open to all, gpiochip0 not:"
gpiocheck as 1000:1000 gpiocheck find D0
chmod 0600 /dev/gpiochip1

step "the module unloaded"
rmmod testgpio || fail "cannot unload testgpio"
[ -e /dev/gpiochip0 ] && fail "/dev/gpiochip0 is still there"

if [ "$failures" -eq 0 ]; then
    echo "GUEST VERDICT: all checks passed"
    gpiocheck verdict 0x2a
else
    echo "GUEST VERDICT: $failures checks failed"
    gpiocheck verdict 0x15
fi
poweroff -f
