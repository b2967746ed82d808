# SPDX-License-Identifier: MIT
# What the shell tests that drive a running panel share, sourced after scripts/lib.sh by scripts
# that have called e2e_session: where botones' lamps and buttons are on the screen, and how a
# panel's end is waited for and checked.

# place_botones: where botones' controls are, once find_window has placed its window: menu (the
# menu bar's height), lamp_y, button_y (each button 40 pixels above its lamp, centred over it),
# and lamp_x N, the x of lamp N and of its button.
place_botones() {
    menu=$((win_height - $(client_height_of botones)))
    lamp_y=$((win_y + menu + $(lamp_of botones 0 | cut -d" " -f2)))
    button_y=$((lamp_y - 40))
    lamp_x() {
        local xy
        xy=($(lamp_of botones "$1"))
        echo $((win_x + xy[0]))
    }
}

# panel_ended NAME: waits for the panel $pid, NAME, to end; sets status to its exit status.
panel_ended() {
    wait_until "$1 to end" process_gone "$pid"
    status=0
    wait "$pid" || status=$?
}

# ends_at_zero NAME [HOW]: the panel $pid, NAME, ends with status 0 and leaves the port at 0; a
# failure names HOW it was asked to end (by default, that NAME ended).
ends_at_zero() {
    panel_ended "$1"
    [ "$status" -eq 0 ] || fail "$1 ended with status $status"
    register_is 888 0 || fail "register is $(register 888) after ${2:-$1 ended}"
}

# start_clicked BIT COMMAND...: botones started by COMMAND (its standard error in $e2e_work/err)
# on a port whose register holds 170, its load step's 0 seen there, then a click on Bit BIT seen
# there too; sets pid and window, and places the controls (place_botones).
start_clicked() {
    local bit=$1
    shift
    set_register 888 170
    "$@" 2>"$e2e_work/err" &
    pid=$!
    e2e_pids+=("$pid")
    find_window "$(caption_of botones)"
    wait_until "the load step to zero the far port" register_is 888 0
    place_botones
    xdotool mousemove "$(lamp_x "$bit")" "$button_y" click 1
    wait_until "bit $bit on the far port" register_is 888 $((1 << bit))
}

# chaser_gap PAUSE_TIME: sets chaser_gap to the longest span, in milliseconds, in which efecto's
# chaser, started at its slowest (the slider's place when it opens), cannot take seven steps. Seven
# steps unseen turn the lit bit one line back: a watcher that lost sight of the register for longer
# cannot tell a step forward from a step back. PAUSE_TIME gives the least processor time of one
# pause on this machine; a step takes at least that on the clock however busy the machine is, and
# half of it is taken, for a processor that may run faster at times. Six such halves cannot hold
# seven steps.
chaser_gap() {
    local pause_us
    pause_us=$("$1" 100) || fail "could not time efecto's pause"
    [[ $pause_us =~ ^[0-9]+$ ]] && [ "$pause_us" -gt 0 ] || fail "efecto's pause timed at '$pause_us'"
    chaser_gap=$(printf '%d.%03d' $((pause_us * 3 / 1000)) $((pause_us * 3 % 1000)))
}
