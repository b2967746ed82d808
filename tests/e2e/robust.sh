#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The programs as the system around them treats them: ended by signals (Ctrl+C, kill, logging
# out), cut off from their display, with their simulated port taken away by another process, and
# sharing one port.
# Usage: robust.sh WATCH_REGISTER PROGRAM...  (any of the built botones, datos, efecto)
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
[ $# -gt 1 ] || fail "usage: robust.sh WATCH_REGISTER PROGRAM..."
watch_register=$1
shift
cases=0

source "$(dirname "$0")/../support/panel.sh"
trap 'stop_watched; e2e_cleanup' EXIT

# geometry WINDOW PREFIX: sets PREFIX_x, PREFIX_y, PREFIX_width, PREFIX_height.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1" |
        sed -n "s/^\(X\|Y\|WIDTH\|HEIGHT\)=/${2}_\L\1=/p")"
}

for program in "$@"; do
    [ -x "$program" ] || fail "$program is not a program"
done
start_xvfb

# Every ending signal: the port is zeroed, the program is gone, its status names the signal, and
# nothing is written afterwards. (SIGQUIT asks for a core dump: none is written here.)
ulimit -c 0
for program in "$@"; do
    for signal in TERM INT HUP QUIT; do
        start_program "$program"
        drive
        kill -s "$signal" "$pid"
        wait_gone
        expected="signal $(kill -l "$signal")"
        [ "$(cat "$status_file")" = "$expected" ] ||
            fail "$name on SIG$signal ended with $(cat "$status_file"), not $expected"
        register_is 888 0 || fail "$name on SIG$signal left the register at $(register 888)"
        set_register 888 42
        sleep 0.2
        register_is 888 42 || fail "the register changed to $(register 888) after $name ended"
        echo "$name SIG$signal: register 0, gone in $gone_ms ms"
        cases=$((cases + 1))
    done
done

# The display connection broken under the program, as xkill, the X server or the end of a desktop
# session (a program started from the menu gets no SIGHUP) break it: Qt's platform plugin ends
# the process with exit(). The port is zeroed, nothing is written after the 0, the program ends
# (how soon is reported, not checked: a busy machine may take its time); its standard error has no
# reader, so neither Qt's own report of the broken connection nor a warning Qt prints as it starts
# (here that XDG_RUNTIME_DIR is not set; in a C locale, that the locale is not UTF-8) may end it
# first.
for program in "$@"; do
    broken_stderr=1 start_program "$program"
    drive
    # Watched until a moment after the program has gone, however long it takes to go.
    "$watch_register" "$sim" 888 $(((e2e_patience + 1) * 1000)) >"$e2e_work/seen" &
    watcher=$!
    sleep 0.2
    xkill -id "$window" >/dev/null
    wait_gone
    [ "$(cat "$status_file")" = "exit 1" ] ||
        fail "$name cut off from its display ended with $(cat "$status_file"), not exit 1"
    sleep 0.2
    kill -0 "$watcher" 2>/dev/null || fail "watch_register ended early"
    kill "$watcher"
    wait "$watcher" 2>/dev/null || true
    seen=$(tr '\n' ' ' <"$e2e_work/seen")
    # The values seen end with the 0, and none follows the first 0.
    awk '$1 == 0 { zero = 1 } zero && $1 != 0 { late = 1 } END { exit !(zero && !late) }' \
        "$e2e_work/seen" || fail "$name cut off from its display: the register went $seen"
    echo "$name, display connection broken: register went $seen, gone in $gone_ms ms"
    cases=$((cases + 1))
done

# From here on a runtime folder, as a desktop session has, so that Qt starts without a warning.
export XDG_RUNTIME_DIR="$e2e_work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The port taken away while the program runs: cut to nothing, then removed. The program reports
# it (on standard error and in a box, which a user closes) and ends with a failure status.
for program in "$@"; do
    start_program "$program"
    drive
    truncate -s 0 "$sim"
    rm "$sim"
    wait_until "$name to report the lost port" \
        grep -qE "^$name: .*the simulated port $sim (now holds 0 bytes|has been removed)" \
        "$e2e_work/stderr"
    box=""
    find_box() {
        box=$(windows_named "$(caption_of "$name")" | grep -vx "$window" | head -n 1)
        [ -n "$box" ]
    }
    wait_until "the report's box" find_box
    xdotool windowfocus --sync "$box" key Return
    wait_gone
    [ "$(cat "$status_file")" = "exit 1" ] ||
        fail "$name ended with $(cat "$status_file") when its port was taken away, not exit 1"
    [ ! -e "$sim" ] || fail "$name brought the removed port back"
    echo "$name, port taken away: $(grep -m1 "^$name: " "$e2e_work/stderr")"
    cases=$((cases + 1))
done

# All the programs on one port (two of the one program when there is one): the lamps of each
# follow what another writes. datos writes its text on every tick, so it is the writer when it
# runs.
writer=$1
for program in "$@"; do [ "$(basename "$program")" = datos ] && writer=$program; done
readers=()
for program in "$@"; do [ "$program" = "$writer" ] || readers+=("$program"); done
[ ${#readers[@]} -gt 0 ] || readers=("$writer")
head -c 65536 /dev/zero >"$sim"
windows=()
y=0
for program in "${readers[@]}" "$writer"; do
    name=$(basename "$program")
    start_watched "$program"
    find_other() {
        window=$(windows_named "$(caption_of "$name")" |
            grep -vxF -f <(printf '%s\n' "${windows[@]}" 0) | head -n 1)
        [ -n "$window" ]
    }
    wait_until "a window of $name" find_other
    windows+=("$window")
    xdotool windowmove --sync "$window" 0 "$y" 2>/dev/null || xdotool windowmove "$window" 0 "$y"
    geometry "$window" win
    y=$((y + win_height + 10))
done
name=$(basename "$writer")
drive
for i in "${!readers[@]}"; do
    reader=$(basename "${readers[$i]}")
    geometry "${windows[$i]}" win
    top=$((win_y + win_height - $(client_height_of "$reader")))
    read -r x3 y3 <<<"$(lamp_of "$reader" 3)"
    read -r x2 y2 <<<"$(lamp_of "$reader" 2)"
    wait_until "lamp 3 of $reader to follow $name" \
        pixel_is $((win_x + x3)) $((top + y3)) "$(lit_of "$reader")"
    pixel_is $((win_x + x2)) $((top + y2)) "$white" ||
        fail "lamp 2 of $reader is $(pixel $((win_x + x2)) $((top + y2)))"
    echo "the lamps of $reader follow what $name writes"
    cases=$((cases + 1))
done

echo "$cases passed, 0 failed"
