#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# botones as a user meets it: start it on a simulated port, click a bit, watch its lamp, let
# another program change the register, and leave with Ctrl+S.
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
program=$1

start_xvfb
start_panel "$program" "$(caption_of botones)"

menu=$((win_height - $(client_height_of botones)))
[ "$menu" -ge 0 ] || fail "window is smaller than its client area: $win_width x $win_height"
# Each lamp is centred under its button, 40 pixels above it.
lamp_x() { local xy; xy=($(lamp_of botones "$1")); echo $((win_x + xy[0])); }
lamp_y=$((win_y + menu + $(lamp_of botones 0 | cut -d" " -f2)))
button_x() { lamp_x "$1"; }
button_y=$((lamp_y - 40))

xdotool mousemove "$(button_x 3)" "$button_y" click 1
wait_until "bit 3 on the port" register_is 888 8
wait_until "lamp 3 to turn blue" pixel_is "$(lamp_x 3)" "$lamp_y" "$blue"
pixel_is "$(lamp_x 2)" "$lamp_y" "$white" || fail "lamp 2 is $(pixel "$(lamp_x 2)" "$lamp_y")"

set_register 888 129   # another program drives bits 0 and 7
wait_until "lamp 0 to follow the port" pixel_is "$(lamp_x 0)" "$lamp_y" "$blue"
wait_until "lamp 7 to follow the port" pixel_is "$(lamp_x 7)" "$lamp_y" "$blue"
wait_until "lamp 3 to go out" pixel_is "$(lamp_x 3)" "$lamp_y" "$white"

xdotool windowfocus --sync "$window"
xdotool key ctrl+s
wait_until "botones to end" process_gone "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "botones ended with status $status"
register_is 888 0 || fail "register is $(register 888) after Ctrl+S"
echo "1 passed, 0 failed"
