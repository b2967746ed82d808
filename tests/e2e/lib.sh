# SPDX-License-Identifier: MIT
# Shared by the end-to-end tests: a private X server, a simulated port file, and ways to look at
# the register and at the screen as a user would.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/windows.sh"

e2e_work=$(mktemp -d)
e2e_pids=()
e2e_cleanup() {
    local pid
    # Only processes that are still children of this script: the number of one that has ended
    # may by now belong to a process of another test.
    for pid in "${e2e_pids[@]}"; do
        [ "$(cut -d' ' -f4 "/proc/$pid/stat" 2>/dev/null)" = "$$" ] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT

# How long a wait for something that should happen goes on before the test gives up, in seconds.
# Only a failing test waits that long: a generous bound keeps a slow or busy machine (sanitizers,
# Wine, tests in parallel) from failing a test that works.
e2e_patience=${E2E_PATIENCE:-60}

# The simulated port file the program under test uses.
sim="$e2e_work/io-space"
export INPOUT32_DEVICE="sim:$sim"
unset QT_QPA_PLATFORM

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Starts Xvfb on a free display and exports DISPLAY. -noreset: a server that resets once its last
# client has gone refuses, for a moment, the program a test starts right after another.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$e2e_work/display" 2>/dev/null &
    e2e_pids+=($!)
    wait_until "the X server to start" test -s "$e2e_work/display"
    export DISPLAY=":$(cat "$e2e_work/display")"
}

# start_panel PROGRAM CAPTION: starts PROGRAM on a fresh simulated port whose register holds a
# value left over from before, waits for its window and for its load step to clear the register.
# Sets pid, and window with its place and size (find_window).
start_panel() {
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    "$1" &
    pid=$!
    e2e_pids+=("$pid")
    find_window "$2"
    wait_until "the load step to zero the port" register_is 888 0
}

# wait_until WHAT COMMAND...: polls COMMAND for up to e2e_patience seconds.
wait_until() {
    local what=$1
    shift
    local tries
    for ((tries = 0; tries < e2e_patience * 20; tries++)); do
        if "$@"; then return 0; fi
        sleep 0.05
    done
    fail "timed out waiting for $what"
}

# register ADDRESS: the byte of the simulated I/O space at ADDRESS, in decimal.
register() { od -An -tu1 -j "$1" -N1 "$sim" | tr -d ' \n'; }

register_is() { [ "$(register "$1")" = "$2" ]; }

# set_register ADDRESS VALUE: writes the register as another program would.
set_register() {
    printf "\\$(printf '%03o' "$2")" | dd of="$sim" bs=1 seek="$1" conv=notrunc status=none
}

# pixel X Y: the colour of the screen at X, Y as "R,G,B".
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# lamps_show VALUE LIT: waits until the lamps whose bits are set in VALUE show LIT, then checks
# that the others are white; lamp_x N and lamp_y place lamp N on the screen.
lamps_show() {
    local n
    for n in 0 1 2 3 4 5 6 7; do
        if (($1 >> n & 1)); then
            wait_until "lamp $n to turn $2" pixel_is "$(lamp_x "$n")" "$lamp_y" "$2"
        fi
    done
    for n in 0 1 2 3 4 5 6 7; do
        if ! (($1 >> n & 1)) && ! pixel_is "$(lamp_x "$n")" "$lamp_y" "$white"; then
            fail "lamp $n is $(pixel "$(lamp_x "$n")" "$lamp_y")"
        fi
    done
}

# find_window CAPTION: waits for the visible window with that caption; sets window to its id and
# win_x, win_y, win_width, win_height to its place and size.
find_window() {
    window=$(timeout "$e2e_patience" xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) ||
        fail "no window \"$1\" appeared"
    eval "$(xdotool getwindowgeometry --shell "$window" |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/win_\L\1=/p')"
}

# process_gone PID
process_gone() { ! kill -0 "$1" 2>/dev/null; }
