#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# efecto as a user meets it: start it on a simulated port, leave it alone, start the left
# sequence, turn to the right one while it runs, watch the register and the lamps, and close the
# window as a window manager asks it to.
# Usage: efecto.sh PROGRAM CLOSE_WINDOW WATCH_REGISTER PAUSE_TIME
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
program=$1 close_window=$2 watch_register=$3
chaser_gap "$4"

start_xvfb
start_panel "$program" "$(caption_of efecto)"

# The lamps are a column at x = 80 with lamp n at y = 264 - 24 n, bit 7 at the top (lamp_of).
menu=$((win_height - $(client_height_of efecto)))
[ "$menu" -ge 0 ] || fail "window is smaller than its client area: $win_width x $win_height"
client_x=$win_x client_y=$((win_y + menu))

# lamps: the eight lamps as "b" (blue) or "w" (white) or "?", bit 7 first.
lamps() {
    import -window root -crop "1x169+$((client_x + 80))+$((client_y + 96))" -depth 8 txt:- \
        2>/dev/null | sed -n 's/^0,\([0-9]*\): *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2,\3,\4/p' |
        while read -r y colour; do
            [ $((y % 24)) -eq 0 ] || continue
            case $colour in
                "$blue") printf b ;;
                "$white") printf w ;;
                *) printf '?' ;;
            esac
        done
}

# click_button TEXT_Y: clicks the option button whose centre is at TEXT_Y in the client area.
click_button() { xdotool mousemove $((client_x + 340)) $((client_y + $1)) click 1; }
derecha_y=68 izquierda_y=100

# Before any choice the register stays 0 and every lamp is white.
values=$("$watch_register" "$sim" 888 500 | tr '\n' ' ')
[ "$values" = "0 " ] || fail "before any choice the register took the values: $values"
wait_until "all lamps white" test "$(lamps)" = "wwwwwwww"

# watch up|down: watches the register until the lit bit has moved eight lines the way asked (up
# is towards bit 7, 128 being followed by 1), or for e2e_patience seconds, failing on any value
# that is not a single bit. From the first move one line the way asked it counts the moves that
# way in moves and those the other way in wrong_moves; moves made before it are the old
# sequence's. A move of more lines, where the
# watcher missed a step, is not counted either way; nor is the first move after the watcher was
# kept from running for more than 2 ms, since a whole round but one step could have passed unseen
# and look like a step the wrong way.
watch() {
    local way=$1 previous="" value from to started=0
    moves=0 wrong_moves=0
    while read -r value; do
        if [ "$value" = gap ]; then
            previous=""
            continue
        fi
        case $value in
            1 | 2 | 4 | 8 | 16 | 32 | 64 | 128) ;;
            *) fail "register is $value while a sequence runs" ;;
        esac
        if [ -n "$previous" ]; then
            bit_of "$previous"
            from=$bit
            bit_of "$value"
            to=$bit
            [ "$way" = down ] && { to=$from from=$bit; }
            if [ $(((to - from + 8) % 8)) -eq 1 ]; then
                started=1 moves=$((moves + 1))
            elif [ $(((from - to + 8) % 8)) -eq 1 ] && [ "$started" -eq 1 ]; then
                wrong_moves=$((wrong_moves + 1))
            fi
        fi
        previous=$value
        [ "$moves" -lt 8 ] || break
    done < <("$watch_register" "$sim" 888 $((e2e_patience * 1000)) "$chaser_gap")
    kill "$!" 2>/dev/null || true
}
# bit_of VALUE: sets bit to the number of the highest bit set in VALUE (without a subshell: this
# runs for every value watched).
bit_of() {
    local v=$1
    bit=0
    while [ "$v" -gt 1 ]; do v=$((v / 2)) bit=$((bit + 1)); done
}

click_button "$izquierda_y"
register_lit() { ! register_is 888 0; }
wait_until "the left sequence to start" register_lit
watch up
[ "$moves" -ge 8 ] || fail "the lit bit moved up one line only $moves times"
[ "$wrong_moves" -eq 0 ] || fail "the lit bit moved down $wrong_moves times on the left sequence"

# The lamps follow: one blue lamp at a time, and not always the same one.
seen=""
for _ in $(seq 40); do
    column=$(lamps)
    [[ $column =~ ^w*bw*$ ]] || fail "lamps show $column while a sequence runs"
    [[ $seen == *"$column"* ]] || seen="$seen $column"
    [ "$(wc -w <<<"$seen")" -ge 3 ] && break
done
[ "$(wc -w <<<"$seen")" -ge 3 ] || fail "the lamps showed only:$seen"

click_button "$derecha_y"
watch down
[ "$moves" -ge 8 ] || fail "the lit bit moved down one line only $moves times"
[ "$wrong_moves" -eq 0 ] || fail "the lit bit moved up $wrong_moves times on the right sequence"

# A close request, as the window manager's close button sends it.
"$close_window" "$window" || fail "could not ask the window to close"
ends_at_zero efecto "the close request"
sleep 0.2
register_is 888 0 || fail "register is $(register 888) after efecto had gone"
echo "1 passed, 0 failed"
