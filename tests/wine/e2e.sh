#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs of the zip under Wine on Xvfb, each on a simulated port given as a Windows
# path to a Linux file (sim:Z:\...), as a user meets them. Every program: its window appears with
# its caption and its load step zeroes a preset register; closing the window (WM_CLOSE, as its
# close button) leaves 0.
#   botones   a click on "Bit 3" sets bit 3 and lamp 3 turns blue; parport.exe, another Windows
#             process, drives the register and the lamps follow
#   datos     a typed value reaches the register and the red lamps
#   efecto    a rotation writes single bits, one after another
#   session   the end of the user's session (WM_QUERYENDSESSION, WM_ENDSESSION) zeroes the port
#   planting  inpout32.dll is taken from the program's folder and the system folder, never from
#             the current folder, and only with its keeper beside it
#   terminate botones ended outright (taskkill /F) with a lit register: its keeper zeroes the
#             port and ends
# Usage: e2e.sh RUN_SH ZIP WINTOOL CHECK
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
wine_run=$1 zip=$2 wintool=$3 check=$4
trap '"$wine_run" --stop; e2e_cleanup' EXIT

[ -f "$zip" ] || fail "no package $zip (cpack -G ZIP in the build folder makes it)"
(cd "$e2e_work" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
programs=$(echo "$e2e_work"/*/botones.exe)
programs=${programs%/botones.exe}
[ -d "$programs" ] || fail "no botones.exe in $zip"

# A Linux path as Windows programs under Wine reach it.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export INPOUT32_DEVICE="sim:$(windows_path "$sim")"

# launcher PROGRAM.exe: a command that starts it under Wine, for start_panel.
launcher() {
    local file="$e2e_work/start-${1%.exe}"
    printf '#!/bin/sh\nexec "%s" "%s"\n' "$wine_run" "$programs/$1" >"$file"
    chmod +x "$file"
    echo "$file"
}

# close_and_check CAPTION: asks the window to close and checks that the program ends with status 0
# and leaves the register at 0.
close_and_check() {
    "$wine_run" "$wintool" close "$1" || fail "could not ask \"$1\" to close"
    wait_until "the program to end" process_gone "$pid"
    local status=0
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "\"$1\" ended with status $status"
    register_is 888 0 || fail "register is $(register 888) after closing \"$1\""
}

start_xvfb
case $check in
botones)
    caption=$(caption_of botones)
    start_panel "$(launcher botones.exe)" "$caption"
    menu=$((win_height - $(client_height_of botones)))
    [ "$menu" -ge 0 ] || fail "window is smaller than its client area: $win_width x $win_height"
    lamp_x() { local xy; xy=($(lamp_of botones "$1")); echo $((win_x + xy[0])); }
    lamp_y=$((win_y + menu + $(lamp_of botones 0 | cut -d" " -f2)))
    button_y=$((lamp_y - 40))
    xdotool mousemove "$(lamp_x 3)" "$button_y" click 1
    wait_until "bit 3 on the port" register_is 888 8
    wait_until "lamp 3 to turn blue" pixel_is "$(lamp_x 3)" "$lamp_y" "$blue"
    pixel_is "$(lamp_x 2)" "$lamp_y" "$white" || fail "lamp 2 is $(pixel "$(lamp_x 2)" "$lamp_y")"
    "$wine_run" "$programs/parport.exe" write 888 129 || fail "parport.exe could not write"
    wait_until "lamp 0 to follow the port" pixel_is "$(lamp_x 0)" "$lamp_y" "$blue"
    wait_until "lamp 7 to follow the port" pixel_is "$(lamp_x 7)" "$lamp_y" "$blue"
    wait_until "lamp 3 to go out" pixel_is "$(lamp_x 3)" "$lamp_y" "$white"
    [ "$("$wine_run" "$programs/parport.exe" read 888 | tr -d '\r')" = 129 ] ||
        fail "parport.exe does not read back 129"
    close_and_check "$caption"
    ;;
datos)
    caption=$(caption_of datos)
    start_panel "$(launcher datos.exe)" "$caption"
    # escribirdatos is centred at 160, 113.
    lamp_x() { local xy; xy=($(lamp_of datos "$1")); echo $((win_x + xy[0])); }
    lamp_y=$((win_y + $(lamp_of datos 0 | cut -d" " -f2)))
    xdotool mousemove $((win_x + 160)) $((win_y + 113)) click --repeat 3 1
    xdotool type --delay 100 "42"
    wait_until "42 on the port" register_is 888 42
    lamps_show 42 "$red"  # bits 1, 3 and 5
    close_and_check "$caption"
    ;;
efecto)
    caption=$(caption_of efecto)
    start_panel "$(launcher efecto.exe)" "$caption"
    # The client area is 463 x 413 pixels below the menu bar; "Rotar a la Izquierda" is centred
    # at 340, 100 in it.
    menu=$((win_height - $(client_height_of efecto)))
    [ "$menu" -ge 0 ] || fail "window is smaller than its client area: $win_width x $win_height"
    sleep 0.5
    register_is 888 0 || fail "before any choice the register is $(register 888)"
    xdotool mousemove $((win_x + 340)) $((win_y + menu + 100)) click 1
    register_lit() { ! register_is 888 0; }
    wait_until "the left sequence to start" register_lit
    seen=""
    for _ in $(seq $((e2e_patience * 100))); do
        value=$(register 888)
        case $value in
        1 | 2 | 4 | 8 | 16 | 32 | 64 | 128) ;;
        *) fail "register is $value while the sequence runs" ;;
        esac
        [[ " $seen " == *" $value "* ]] || seen="$seen $value"
        [ "$(wc -w <<<"$seen")" -ge 4 ] && break
        sleep 0.01
    done
    [ "$(wc -w <<<"$seen")" -ge 4 ] || fail "the lit bit took only the values$seen"
    close_and_check "$caption"
    sleep 0.2
    register_is 888 0 || fail "register is $(register 888) after efecto had gone"
    ;;
session)
    caption=$(caption_of botones)
    start_panel "$(launcher botones.exe)" "$caption"
    xdotool mousemove $((win_x + 84 + 48 * 3)) $((win_y + win_height - $(client_height_of botones) + 76)) click 1
    wait_until "bit 3 on the port" register_is 888 8
    "$wine_run" "$wintool" endsession "$caption" || fail "the session could not end"
    wait_until "botones to end with the session" process_gone "$pid"
    register_is 888 0 || fail "register is $(register 888) after the end of the session"
    status=0
    wait "$pid" || status=$?
    # Windows asks first, and the window takes its close step there, as for its close button.
    [ "$status" -eq 0 ] || fail "botones ended with status $status, not 0 (its close step)"
    ;;
planting)
    # The programs' folder without its inpout32.dll, started from a folder that has one: the
    # program must not take it, and reports on standard error and in a box that it found none.
    caption=$(caption_of botones)
    mkdir "$e2e_work/current"
    mv "$programs/inpout32.dll" "$e2e_work/current/"
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    start_in_current() {
        (cd "$e2e_work/current" && exec "$wine_run" "$programs/botones.exe" 2>"$e2e_work/err") &
        pid=$!
        e2e_pids+=("$pid")
    }
    # expect_report TEXT: the failure box appears, the report is on standard error, and once the
    # box is closed the program ends with status 1.
    expect_report() {
        find_window "$caption"
        "$wine_run" "$wintool" close "$caption" || fail "could not close the failure box"
        wait_until "botones to end after its report" process_gone "$pid"
        local status=0
        wait "$pid" || status=$?
        [ "$status" -eq 1 ] || fail "botones ended with status $status, not 1"
        grep -q "^botones: .*$1" "$e2e_work/err" || fail "no report \"$1\": $(cat "$e2e_work/err")"
    }
    start_in_current
    expect_report "cannot load the port library inpout32.dll"
    register_is 888 170 || fail "the library of the current folder was loaded"
    # From the system folder it is taken; without its keeper beside it, the port is not used.
    system32="${WINEPREFIX:-$PWD/wine-prefix}/drive_c/windows/system32"
    cp "$e2e_work/current/inpout32.dll" "$system32/"
    trap 'rm -f "$system32/inpout32.dll" "$system32/inpout32-keeper.exe"; "$wine_run" --stop; e2e_cleanup' EXIT
    start_in_current
    expect_report "cannot start the port's keeper .*inpout32-keeper.exe"
    register_is 888 170 || fail "the port was used without its keeper"
    cp "$programs/inpout32-keeper.exe" "$system32/"
    start_in_current
    wait_until "botones to zero the port through the system folder's library" register_is 888 0
    # A port file removed by another program ends it with a report at its next port call.
    rm "$sim"
    expect_report "has been removed by another program"
    ;;
terminate)
    # Ended outright, as Task Manager's "End task" and taskkill /F end a program (TerminateProcess):
    # no handler of the program runs, and its keeper writes the 0; then nothing of ours is left.
    caption=$(caption_of botones)
    start_panel "$(launcher botones.exe)" "$caption"
    xdotool mousemove $((win_x + 84 + 48 * 3)) $((win_y + win_height - $(client_height_of botones) + 76)) click 1
    wait_until "bit 3 on the port" register_is 888 8
    "$wine_run" taskkill /F /IM botones.exe >/dev/null 2>&1 || fail "taskkill could not end botones"
    wait_until "botones to end" process_gone "$pid"
    wait_until "the keeper to zero the port" register_is 888 0
    keeper_gone() { ! pgrep -f 'inpout32-keeper\.exe' >/dev/null; }
    wait_until "the keeper to end" keeper_gone
    # A program of the library that ends in order keeps its value: its goodbye reached the keeper.
    "$wine_run" "$wintool" out32 "$(windows_path "$programs/inpout32.dll")" 85 ||
        fail "could not write 85 through inpout32.dll"
    wait_until "the keeper of the program that wrote 85 to end" keeper_gone
    register_is 888 85 || fail "register is $(register 888) after a program wrote 85 and ended"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
echo "1 passed, 0 failed"
