#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# botones as a user meets it: start it on a simulated port, click a bit, watch its lamp, let
# another program change the register, and leave with Ctrl+S.
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
program=$1

start_xvfb
start_panel "$program" "$(caption_of botones)"

place_botones
[ "$menu" -ge 0 ] || fail "window is smaller than its client area: $win_width x $win_height"
# Each lamp is centred under its button.
button_x() { lamp_x "$1"; }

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
ends_at_zero botones Ctrl+S
echo "1 passed, 0 failed"
