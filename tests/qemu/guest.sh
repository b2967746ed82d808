# SPDX-License-Identifier: MIT
# What the /init of every emulated machine shares, in busybox sh (initramfs.sh puts it at
# /lib/guest.sh). /init prints "guest: started" first, as boot.sh waits for, then sources this:
# busybox's applets, /dev, /proc, /sys, /tmp and /run/lock, and the programs in /opt/pp/bin.
# The checks count their failures; finish ends the machine with the verdict (boot.sh's codes),
# through hwcheck's verdict.
/bin/busybox --install -s /bin
export PATH=/bin:/opt/pp/bin
mount -t devtmpfs dev /dev
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /tmp /run/lock
chmod 1777 /tmp /run/lock

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
step() { echo "== $*"; }

# await PID SECONDS: the status of process PID, or 124 after killing it if it is still running
# after SECONDS. A process stuck in the kernel may not die: it is not waited for then.
await() {
    ticks=0
    while :; do
        state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)
        { [ -z "$state" ] || [ "$state" = Z ]; } && break
        if [ "$ticks" -ge $(($2 * 10)) ]; then
            kill -9 "$1" 2>/dev/null
            echo "HUNG after $2 s: process $1"
            return 124
        fi
        sleep 0.1
        ticks=$((ticks + 1))
    done
    wait "$1"
}

# watchdog SECONDS COMMAND...: runs COMMAND under await.
watchdog() {
    limit=$1
    shift
    "$@" &
    await $! "$limit"
}

# expect_output TEXT COMMAND...: COMMAND must succeed and print exactly TEXT.
expect_output() {
    want=$1
    shift
    got=$(watchdog 30 "$@")
    status=$?
    if [ "$status" -eq 0 ] && [ "$got" = "$want" ]; then
        echo "ok $*${want:+: $want}"
    else
        fail "$* printed '$got' (status $status), not '$want'"
    fi
}

# hold WHAT COMMAND...: starts COMMAND, another program that holds a device until it is ended or
# its time is up, in the background, and waits until it says "holding" (for at most 30 s); sets
# holder.
hold() {
    what=$1
    shift
    : >/tmp/hold.out
    "$@" >/tmp/hold.out 2>&1 &
    holder=$!
    says holding /tmp/hold.out || fail "$what never got hold: $(cat /tmp/hold.out)"
}

# says WORD FILE: whether FILE, a background program's output, says WORD within 30 s.
says() {
    tries=0
    until grep -q "$1" "$2" || [ "$tries" -ge 300 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    grep -q "$1" "$2"
}

# start_stayer VALUE BYTE: starts hwcheck stay, a program of ours that writes BYTE once through
# INPOUT32_DEVICE=VALUE and goes on running, in the background, and waits until it has written
# (for at most 30 s); sets stayer.
start_stayer() {
    : >/tmp/stay.out
    env INPOUT32_DEVICE="$1" hwcheck stay "$2" 600 >/tmp/stay.out 2>&1 &
    stayer=$!
    says staying /tmp/stay.out || fail "the writer through $1 never wrote: $(cat /tmp/stay.out)"
}

# two_writers FIRST SECOND COUNT: two of our programs at once, hwcheck writers through
# INPOUT32_DEVICE=FIRST writing 0x0f and through SECOND writing 0xf0, COUNT writes each, started
# together; each must read back only the two values.
two_writers() {
    rm -f /tmp/go
    watchdog 240 env INPOUT32_DEVICE="$1" hwcheck writer 0x0f 0xf0 "$3" /tmp/go >/tmp/w1 2>&1 &
    first=$!
    watchdog 240 env INPOUT32_DEVICE="$2" hwcheck writer 0xf0 0x0f "$3" /tmp/go >/tmp/w2 2>&1 &
    second=$!
    sleep 1
    touch /tmp/go
    wait "$first" || fail "first writer"
    wait "$second" || fail "second writer"
    cat /tmp/w1 /tmp/w2
}

# finish: the verdict, to QEMU.
finish() {
    if [ "$failures" -eq 0 ]; then
        echo "GUEST VERDICT: all checks passed"
        hwcheck verdict 0x2a
    else
        echo "GUEST VERDICT: $failures checks failed"
        hwcheck verdict 0x15
    fi
    poweroff -f
}
