#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each panel driven by the keyboard alone, as its mouse tests drive it (tests/e2e/botones.sh and
# the others): the focus starts on the first control, Tab moves it, Space presses, keys type the
# number, the menus and buttons answer their access keys and shortcuts, and a message box closes
# from the keyboard.
# Usage: keyboard.sh BOTONES DATOS EFECTO WATCH_REGISTER PAUSE_TIME
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
botones=$1 datos=$2 efecto=$3 watch_register=$4
chaser_gap "$5"
export LANG=C LANGUAGE=

start_xvfb

# keys KEY...: typed into the panel's window, which has the keyboard.
keys() {
    xdotool windowfocus --sync "$window"
    xdotool key --delay 50 "$@"
}

# box_answered TITLE KEY: the message box TITLE is open; KEY closes it.
box_answered() {
    local panel=$window
    find_window "$1"
    xdotool windowfocus --sync "$window"
    xdotool key "$2"
    window=$panel
    wait_until "the box \"$1\" to close" \
        bash -c "! xdotool search --onlyvisible --name '^$1\$' >/dev/null"
}

# botones: Space presses the first button, Tab reaches the fourth, Shift+Tab goes back; Ctrl+I,
# Enter, Ctrl+S.
start_panel "$botones" "$(caption_of botones)"
keys space
wait_until "bit 0 from Space" register_is 888 1
keys Tab Tab Tab space
wait_until "bit 3 after three Tabs" register_is 888 9
keys space
wait_until "bit 3 released by Space" register_is 888 1
keys shift+Tab space
wait_until "bit 2 after Shift+Tab" register_is 888 5
keys ctrl+i
box_answered "Puerto Paralelo" Return
keys ctrl+s
ends_at_zero botones
check "botones by the keyboard" true

# datos: the number typed into the focused box; Tab to Info and Space, the box closed with
# Escape; Alt+S leaves.
start_panel "$datos" "$(caption_of datos)"
keys ctrl+a 3 7
wait_until "37 typed and written" register_is 888 37
keys Tab space
box_answered "Informacion del Bus de Datos" Escape
keys alt+i
box_answered "Puerto Paralelo" space
keys alt+s
ends_at_zero datos
check "datos by the keyboard" true

# walks DIRECTION: the chaser, watched for half a second, moves its lit bit one line that way
# (left: to the bit above) at least twice and never the other way. A pair of values around a gap
# (the watcher kept from running long enough for seven steps: chaser_gap) is not counted.
walks() {
    local previous="" value ahead=0 back=0
    while read -r value; do
        if [ "$value" = gap ]; then previous="" && continue; fi
        if [ -n "$previous" ]; then
            if [ "$value" -eq $((previous * 2)) ]; then ahead=$((ahead + 1)); fi
            if [ $((value * 2)) -eq "$previous" ]; then back=$((back + 1)); fi
        fi
        previous=$value
    done < <("$watch_register" "$sim" 888 500 "$chaser_gap")
    [ "$1" = left ] || { local swap=$ahead; ahead=$back back=$swap; }
    [ "$ahead" -ge 2 ] && [ "$back" -eq 0 ]
}

# efecto: Tab from the slider to the first direction, Space starts the chaser, the arrow key
# chooses the other direction; Alt+P opens the menu, S chooses Salir.
start_panel "$efecto" "$(caption_of efecto)"
keys Tab space
wait_until "the chaser to walk to the right" walks right
keys Down
wait_until "the chaser to walk to the left" walks left
keys alt+p s
ends_at_zero efecto
check "efecto by the keyboard" true

checks_done
