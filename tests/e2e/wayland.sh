#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The panels on Wayland, as Debian's desktops and the Raspberry Pi's run them: each under a weston
# of the test's own (its headless backend, scripts/lib/wayland.sh) on Qt's wayland platform
# (qt6-wayland), seen and worked through the accessibility bus (tests/e2e/accessibility.py), as
# no X tool reaches a Wayland window. For each panel:
#   - it takes the wayland platform, is connected to the compositor and zeroes the port as it
#     loads; its window's controls are there, one of them worked does its job on the port and the
#     lamps say what the port holds (for botones also a value another program writes); SIGTERM
#     ends it with that signal and the port at 0;
#   - with the port lit by the panel, the compositor killed (SIGKILL) and ended (SIGTERM, as at
#     the end of a session): the port at 0 within 3 s, the panel ended with a failure status of
#     its own (Qt ends it when the connection breaks), and 5 s later nothing of ours running.
# Skipped where weston, Qt's wayland platform, dbus or python3-pyatspi is missing.
# Usage: wayland.sh QT_PLATFORMS_DIR PROGRAM...  (the folder of Qt's platform plugins; any of the
#        built botones, datos, efecto)
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
[ $# -gt 1 ] || fail "usage: wayland.sh QT_PLATFORMS_DIR PROGRAM..."
command -v weston >/dev/null || { echo "skipped: no weston (package weston)"; exit 77; }
[ -f "$1/libqwayland-generic.so" ] ||
    { echo "skipped: no Qt wayland platform in $1 (package qt6-wayland)"; exit 77; }
in_accessibility_session "$0" "$@"
e2e_session
here=$(dirname "$0")
shift
for program in "$@"; do
    [ -x "$program" ] || fail "$program is not a program"
done
trap 'stop_watched; e2e_cleanup' EXIT
private_runtime
start_accessibility

# on_wayland: the panel $pid has taken Qt's wayland platform alone and is a client of the weston
# started last (once that weston has taken its call, within e2e_patience seconds).
on_wayland() {
    local platforms end=$((SECONDS + e2e_patience))
    platforms=$(qt_platforms_of "$pid" | tr '\n' ' ')
    context="$name has loaded the platforms: ${platforms:-none}"
    [ "$platforms" = "wayland-generic " ] || return 1
    context="$name holds no connection to $weston_socket"
    until connected_to "$pid" "$weston_socket"; do
        ((SECONDS < end)) || return 1
        sleep 0.05
    done
}

# start_on_wayland PROGRAM: weston started, and PROGRAM under it on a port of its own (sim, named
# to the panel alone) whose register holds a value left over from before; waits for the load
# step's 0 and checks the platform. Sets name and pid.
start_on_wayland() {
    name=$(basename "$1")
    start_weston
    sim="$e2e_work/port-$weston_count.io"
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    start_watched env INPOUT32_DEVICE="sim:$sim" "$1"
    context_file="$e2e_work/stderr" wait_until "$name to zero the port" register_is 888 0
    check "$name: on Qt's wayland platform, connected to weston" on_wayland
    context=""
}

# works ARG...: accessibility.py on the panel $name, its lines counted; a failure ends the test.
works() {
    timeout 120 /usr/bin/python3 "$here/accessibility.py" "$name" "$sim" "$@" >"$e2e_work/result" ||
        { cat "$e2e_work/result"; fail "$name on Wayland, through AT-SPI: $*"; }
    cat "$e2e_work/result"
    counted passed "$(grep -c '^ok ' "$e2e_work/result")"
}

# stop_weston: ends the weston started last and waits for it.
stop_weston() {
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
}

for program in "$@"; do
    # Shown, worked, and ended by SIGTERM under a compositor that stays.
    start_on_wayland "$program"
    works
    if [ "$name" = botones ]; then
        set_register 888 129  # another program drives bits 0 and 7
        works lamps 129
    fi
    kill -TERM "$pid"
    wait_gone
    context="it ended with $(cat "$status_file"), the register at $(register 888)"
    check "$name on Wayland, SIGTERM: ended by it, port at 0" \
        test "$(cat "$status_file") $(register 888)" = "signal 15 0"
    context=""
    stop_weston

    # The compositor gone under the panel, with the port lit.
    for how in KILL TERM; do
        start_on_wayland "$program"
        works light
        before_end
        kill -s "$how" "$weston_pid"
        wait "$weston_pid" 2>/dev/null || true
        after_end "$name on Wayland, weston ended by SIG$how" \
            "the panel ended with a failure status" 'exit [1-9][0-9]*'
        check_pending
    done
done
check_pending all
checks_done
