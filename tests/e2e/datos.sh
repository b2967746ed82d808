#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# datos as a user meets it: start it on a simulated port, type a number, watch the register and
# the red lamps, type a number above 255 and close the one error message, and leave with Alt+S.
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
program=$1
error_title="Error al escribir En El Puerto"

# On failure, also say what the port and the screen held.
port_and_screen() {
    echo "register 888: $(register 888)"
    xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | sed 's/^/window: /'
    [ -z "${E2E_SCREENSHOT:-}" ] || import -window root "$E2E_SCREENSHOT" 2>/dev/null
}
on_failure+=(port_and_screen)

start_xvfb
start_panel "$program" "$(caption_of datos)"
[ "$win_width" -eq "$(client_width_of datos)" ] && [ "$win_height" -eq "$(client_height_of datos)" ] ||
    fail "the client area is $win_width x $win_height, not $(client_width_of datos) x $(client_height_of datos)"

# escribirdatos is centred at 160, 113; lamp n (bit 7 leftmost) at 232 - 24 n, 232.
box_x=$((win_x + 160)) box_y=$((win_y + 113))
lamp_x() { local xy; xy=($(lamp_of datos "$1")); echo $((win_x + xy[0])); }
lamp_y=$((win_y + $(lamp_of datos 0 | cut -d" " -f2)))

# visible_errors: how many error messages are on the screen.
visible_errors() { windows_named "$error_title" | wc -l; }
errors_open() { [ "$(visible_errors)" -eq "$1" ]; }

xdotool windowfocus --sync "$window"
xdotool mousemove "$box_x" "$box_y" click --repeat 3 1   # select the start text
xdotool type --delay 50 "42"
wait_until "42 on the port" register_is 888 42
lamps_show 42 "$red"  # bits 1, 3 and 5

xdotool key BackSpace BackSpace
wait_until "0 for the emptied box" register_is 888 0
xdotool type --delay 50 "30"
wait_until "30 on the port" register_is 888 30
xdotool type "0"
wait_until "the error message" errors_open 1
sleep 0.5   # some 25 ticks fall due while the message is open
errors_open 1 || fail "$(visible_errors) error messages are open"
register_is 888 30 || fail "register is $(register 888) while the message is open, not 30"

error_window=$(windows_named "$error_title" | head -n 1)
[ -n "$error_window" ] || fail "the error message closed before it was answered"
xdotool windowfocus --sync "$error_window"
xdotool key Return
wait_until "the error message to close" errors_open 0
wait_until "0 after the refused number" register_is 888 0
sleep 0.2
errors_open 0 || fail "another error message opened after the first was closed"

xdotool type --delay 50 "7"
wait_until "7 in the emptied box" register_is 888 7

xdotool windowfocus --sync "$window"
xdotool key alt+s
ends_at_zero datos Alt+S
echo "1 passed, 0 failed"
