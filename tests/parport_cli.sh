#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The parport tool as a shell user meets it, on a simulated port: exit statuses, usage, messages,
# a write read back, and watch following changes until interrupted.
# Usage: parport_cli.sh [EMULATOR...] PARPORT   (an emulator runs a cross-built parport)
set -uo pipefail
parport=("$@")
work=$(mktemp -d)
trap 'kill "${watcher:-}" 2>/dev/null; rm -rf "$work"' EXIT
export INPOUT32_DEVICE="sim:$work/space"
failures=0

# expect STATUS STDERR_PART ARG... : runs parport, checks its status and a part of its stderr.
expect() {
    local status=$1 says=$2
    shift 2
    "${parport[@]}" "$@" >"$work/out" 2>"$work/err"
    local got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$says" "$work/err"; then
        echo "FAIL: parport $*: status $got (wanted $status), stderr:"
        cat "$work/err"
        failures=$((failures + 1))
    fi
}

# Bad command lines: a reason and the usage on stderr, status 2, and the port left alone.
expect 2 "parport: no command given"
expect 2 "usage: parport read ADDRESS"
expect 2 "parport: unknown command 'peek'" peek 888
expect 2 "parport: bad address '0x10000'" read 0x10000
expect 2 "parport: bad value '256'" write 888 256
expect 2 "parport: write takes an address and a value" write 888
expect 2 "parport: read takes one address" read 888 889
expect 2 "parport: list takes nothing, or --json" list --xml
[ -e "$work/space" ] && { echo "FAIL: a bad command line touched the port"; failures=$((failures + 1)); }

"${parport[@]}" --help | grep -q "usage: parport read ADDRESS" || { echo "FAIL: --help"; failures=$((failures + 1)); }

# A value written is read back, in decimal, at the address given either way.
"${parport[@]}" write 0x378 0xA5 && [ "$("${parport[@]}" read 888)" = 165 ] ||
    { echo "FAIL: write 0x378 0xA5 did not read back 165"; failures=$((failures + 1)); }
[ "$(od -An -tu1 -j 888 -N1 "$work/space" | tr -d ' ')" = 165 ] ||
    { echo "FAIL: the write did not reach byte 888 of the simulated port"; failures=$((failures + 1)); }

# Errors: program, what was asked, the library's reason; status 1.
INPOUT32_DEVICE="sim:$work/missing/space" expect 1 "parport: read 0x378: cannot create the simulated port $work/missing/space" read 0x378
INPOUT32_DEVICE=bogus expect 1 "parport: write 0x378: INPOUT32_DEVICE=bogus is not understood" write 888 1

# list on a machine whose kernel lists no port and no GPIO chip: an answer, status 0, the text
# saying so with the remedy, and empty arrays for scripts. (The guest tests in tests/qemu and
# tests/gpio list real ones.)
if [ ! -d /proc/sys/dev/parport ] && ! ls /dev/gpiochip* >/dev/null 2>&1; then
    "${parport[@]}" list >"$work/out" 2>"$work/err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$work/err" ] ||
        ! grep -qF "no parallel port and no GPIO chip found: load the parallel port drivers with sudo modprobe parport_pc ppdev" "$work/out"; then
        echo "FAIL: list with nothing to list: status $status, stdout and stderr:"
        cat "$work/out" "$work/err"
        failures=$((failures + 1))
    fi
    json=$("${parport[@]}" list --json)
    status=$?
    [ "$status" -eq 0 ] && [ "$json" = '{"parports": [], "gpio_chips": []}' ] ||
        { echo "FAIL: list --json with nothing to list: status $status, printed $json"; failures=$((failures + 1)); }
fi

# watch prints the first value and each change, with a time stamp, and ends on SIGINT. Each
# write waits for the line before it (up to 30 s), so a slow start changes nothing.
pattern='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} 0x378 '
watched() {
    local tries
    for ((tries = 0; tries < 300; tries++)); do
        [ "$(grep -cE "$pattern" "$work/watch")" -ge "$1" ] && return
        sleep 0.1
    done
}
"${parport[@]}" write 888 1
"${parport[@]}" watch 888 >"$work/watch" 2>&1 &
watcher=$!
watched 1
"${parport[@]}" write 888 2
watched 2
"${parport[@]}" write 888 255
watched 3
kill -INT "$watcher"
wait "$watcher"
status=$?
watcher=
if [ "$status" -ne 0 ] || [ "$(grep -cE "$pattern" "$work/watch")" -ne 3 ] ||
    [ "$(sed -E "s/$pattern//" "$work/watch" | tr '\n' ' ')" != "1 (0x1) 2 (0x2) 255 (0xff) " ]; then
    echo "FAIL: watch (status $status) printed:"
    cat "$work/watch"
    failures=$((failures + 1))
fi

# serve ends on each ending signal as on a lost link: status 1, saying which signal, never by the
# signal's own action (a SIGQUIT would leave a core and the port as it was). Its input stays open,
# so only the signal ends it; its greeting shows that its handlers are in place.
mkfifo "$work/in"
for signal in INT TERM HUP QUIT; do
    exec 3<>"$work/in"
    rm -f "$work/greeting"
    "${parport[@]}" serve <"$work/in" >"$work/greeting" 2>"$work/err" &
    watcher=$!
    for ((tries = 0; tries < 300; tries++)); do
        [ -s "$work/greeting" ] && break
        sleep 0.1
    done
    kill -"$signal" "$watcher"
    wait "$watcher"
    status=$?
    watcher=
    exec 3>&-
    number=$(kill -l "$signal")
    if [ "$status" -ne 1 ] ||
        ! grep -qF "parport: serve: the link ended before the port was opened: ended by signal $number" "$work/err"; then
        echo "FAIL: serve ended by SIG$signal: status $status, stderr:"
        cat "$work/err"
        failures=$((failures + 1))
    fi
done

echo "parport_cli: $failures failures"
[ "$failures" -eq 0 ]
