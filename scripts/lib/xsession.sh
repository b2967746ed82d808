# SPDX-License-Identifier: MIT
# A private X session that starts panels on a simulated port (e2e_session).
# Part of scripts/lib.sh, which sources it: functions and variables only.

# e2e_session: the set-up of a script that starts panels as a user would: strict mode, a scratch
# folder $e2e_work removed at exit with the processes in e2e_pids, the patience of its waits, and
# the simulated port file $sim that the programs use.
e2e_session() {
    set -euo pipefail
    e2e_work=$(mktemp -d)
    e2e_pids=()
    trap e2e_cleanup EXIT
    # How long a wait for something that should happen goes on before the test gives up, in
    # seconds. Only a failing test waits that long: a generous bound keeps a slow or busy machine
    # (sanitizers, Wine, tests in parallel) from failing a test that works.
    e2e_patience=${E2E_PATIENCE:-60}
    sim="$e2e_work/io-space"
    export INPOUT32_DEVICE="sim:$sim"
    # Qt takes its platform as a user's program would, from the session the script makes: never
    # the desktop's Wayland compositor it may have been started from (start_xvfb, start_weston).
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY XDG_SESSION_TYPE
}

e2e_cleanup() {
    local pid
    # Only processes that are still children of this script: the number of one that has ended
    # may by now belong to a process of another test.
    for pid in "${e2e_pids[@]}"; do
        if [ "$(cut -d' ' -f4 "/proc/$pid/stat" 2>/dev/null)" = "$$" ]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    wait 2>/dev/null || true
    rm -rf "$e2e_work"
}

# Starts Xvfb on a free display and exports DISPLAY. -noreset: a server that resets once its last
# client has gone refuses, for a moment, the program a test starts right after another.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$e2e_work/display" 2>/dev/null &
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

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds, for up to e2e_patience seconds of
# the clock (however long each try takes).
wait_until() {
    local what=$1
    shift
    local end=$((SECONDS + e2e_patience))
    while :; do
        if "$@"; then return 0; fi
        ((SECONDS < end)) || break
        sleep 0.05
    done
    fail "timed out waiting for $what"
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

# windows_named CAPTION: the ids of the visible windows with that caption, one a line; none when
# there are none. The search walks the X server's tree of windows, and a window that another
# program destroys during the walk ends the search with an X error (BadWindow): such a search
# counts as finding nothing, and a caller that waits asks again.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

# first_window_named CAPTION: sets window to the first visible window with that caption; returns 1
# when there is none.
first_window_named() { window=$(windows_named "$1" | head -n 1) && [ -n "$window" ]; }

# find_window CAPTION: waits for the visible window with that caption; sets window to its id and
# win_x, win_y, win_width, win_height to its place and size.
find_window() {
    window=""
    wait_until "a window \"$1\" to appear" first_window_named "$1"
    eval "$(xdotool getwindowgeometry --shell "$window" |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/win_\L\1=/p')"
}

# process_gone PID
process_gone() { ! kill -0 "$1" 2>/dev/null; }
