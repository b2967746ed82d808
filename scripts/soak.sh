#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long run of every built panel at once on one simulated port, under Xvfb: another process
# writes random bytes to the register all the time, and a driver clicks, types and switches
# directions with xdotool. Reports each program's resident memory at the start, after a warm-up
# and at the end, and any exit that nobody asked for. Not a test: it reports, it does not judge.
# Usage: scripts/soak.sh DURATION [BUILD_DIR]   (DURATION in seconds, or with s, m or h: 10m)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
duration=${1:?usage: soak.sh DURATION [BUILD_DIR]}
build=${2:-$top/build}
case $duration in
    *h) seconds=$((${duration%h} * 3600)) ;;
    *m) seconds=$((${duration%m} * 60)) ;;
    *s) seconds=${duration%s} ;;
    *) seconds=$duration ;;
esac
warmup=$((seconds / 10 < 30 ? seconds / 10 : 30))

work=$(mktemp -d)
helpers=() pids=()
cleanup() {
    local pid
    # Only processes that are still children of this script: the number of one that has ended
    # may by now belong to another process.
    for pid in "${helpers[@]}" "${pids[@]}"; do
        [ "$(cut -d' ' -f4 "/proc/$pid/stat" 2>/dev/null)" = "$$" ] && kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

sim="$work/io-space"
export INPOUT32_DEVICE="sim:$sim"
unset QT_QPA_PLATFORM
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
helpers+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")"

# Where each window goes.
declare -A place=([botones]="0 0" [datos]="560 0" [efecto]="0 320")

names=() pids=() windows=()
declare -A rss_start rss_warm
for name in botones datos efecto; do
    [ -x "$build/bin/$name" ] || continue
    "$build/bin/$name" 2>"$work/$name.err" &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$(caption_of "$name")\$" |
        head -n 1)
    # shellcheck disable=SC2086
    xdotool windowmove "$window" ${place[$name]}
    names+=("$name") pids+=("$pid") windows+=("$window")
done
[ ${#names[@]} -gt 0 ] || { echo "no program built in $build/bin"; exit 1; }
sleep 1
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
for i in "${!names[@]}"; do rss_start[${names[$i]}]=$(rss "${pids[$i]}"); done
echo "soaking ${names[*]} for $seconds s on $sim"

# Another process plays the hardware: a random byte in the register every 5 ms.
perl -e '
    open(my $space, "+<", $ARGV[0]) or die "$ARGV[0]: $!";
    while (1) {
        sysseek($space, 888, 0);
        syswrite($space, chr(int(rand(256))), 1);
        select(undef, undef, undef, 0.005);
    }' "$sim" &
helpers+=($!)

# Closes every message box the driver has opened: information, bus note, refused number.
boxes=0
close_boxes() {
    local box
    for box in $(xdotool search --onlyvisible --name \
        '^(Puerto Paralelo|Informacion del Bus de Datos|Error al escribir En El Puerto)$' \
        2>/dev/null); do
        xdotool windowfocus --sync "$box" key Return 2>/dev/null && boxes=$((boxes + 1))
    done
}

# One action of a user on window number i, at a control given in twips from the client area.
click_twips() {
    local x=$((win_x + $(twips_to_pixels "$2"))) y=$((win_y + win_height - $(client_height_of "$1") + $(twips_to_pixels "$3")))
    xdotool mousemove "$x" "$y" click 1
}
act() {
    local name=$1 window=$2
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/win_\L\1=/p')" || return 0
    case $name in
        botones)
            case $((RANDOM % 10)) in
                0) xdotool windowfocus --sync "$window" key ctrl+i ;;
                *) click_twips botones $((600 + 360 + 720 * (RANDOM % 8) + 300)) $((480 + 480 + 180)) ;;
            esac
            ;;
        datos)
            case $((RANDOM % 10)) in
                0) click_twips datos $((480 + 480 + 420)) $((240 + 1800 + 180)) ;;  # Command8
                1) click_twips datos $((600 + 540)) $((4200 + 180)) ;;              # Command1
                *)
                    click_twips datos $((480 + 1560 + 360)) $((240 + 1320 + 140))   # escribirdatos
                    local values=(0 1 7 42 128 255 256 300 999 -1 2.5 abc "&HFF" 1e2)
                    xdotool windowfocus --sync "$window" key ctrl+a BackSpace \
                        type -- "${values[RANDOM % ${#values[@]}]}"
                    ;;
            esac
            ;;
        efecto)
            case $((RANDOM % 10)) in
                0) xdotool windowfocus --sync "$window" key ctrl+i ;;
                1 | 2) click_twips efecto $((360 + 2040 + 187)) $((480 + 360 + RANDOM % 3975)) ;;
                *) click_twips efecto $((3840 + 360 + 900)) $((480 + (RANDOM % 2 ? 360 : 840) + 187)) ;;
            esac
            ;;
    esac
}

unasked=()
watch_exits() {
    local i status
    for i in "${!names[@]}"; do
        [ -n "${pids[$i]}" ] || continue
        if ! kill -0 "${pids[$i]}" 2>/dev/null; then
            status=0
            wait "${pids[$i]}" || status=$?
            unasked+=("${names[$i]} ended by itself after $((SECONDS - started)) s with status $status")
            pids[i]=""
        fi
    done
}

started=$SECONDS
actions=0
warm=false
while [ $((SECONDS - started)) -lt "$seconds" ]; do
    i=$((RANDOM % ${#names[@]}))
    [ -n "${pids[$i]}" ] && act "${names[$i]}" "${windows[$i]}" && actions=$((actions + 1))
    sleep 0.0$((RANDOM % 9 + 1))
    close_boxes
    watch_exits
    if ! $warm && [ $((SECONDS - started)) -ge "$warmup" ]; then
        for i in "${!names[@]}"; do rss_warm[${names[$i]}]=$(rss "${pids[$i]:-0}"); done
        warm=true
    fi
done
close_boxes
sleep 1

echo "after $((SECONDS - started)) s, $actions actions and $boxes message boxes closed:"
for i in "${!names[@]}"; do
    name=${names[$i]}
    if [ -n "${pids[$i]}" ]; then
        end=$(rss "${pids[$i]}")
        echo "  $name: resident memory ${rss_start[$name]} KiB at start," \
            "${rss_warm[$name]:-?} KiB after $warmup s, $end KiB at the end" \
            "(growth since warm-up $((end - ${rss_warm[$name]:-$end})) KiB)"
    fi
    if [ -s "$work/$name.err" ] && grep -q "^$name: " "$work/$name.err"; then
        echo "  $name reported: $(grep -m1 "^$name: " "$work/$name.err")"
    fi
done
if [ ${#unasked[@]} -eq 0 ]; then
    echo "  no program ended by itself"
else
    printf '  %s\n' "${unasked[@]}"
fi

# The asked-for end: SIGTERM to each, which must leave the register at 0.
kill "${helpers[-1]}"
wait "${helpers[-1]}" 2>/dev/null || true
for i in "${!names[@]}"; do [ -n "${pids[$i]}" ] && kill -TERM "${pids[$i]}"; done
for i in "${!names[@]}"; do
    [ -n "${pids[$i]}" ] || continue
    status=0
    wait "${pids[$i]}" || status=$?
    echo "  ${names[$i]} ended on SIGTERM with status $status"
done
echo "  register after the end: $(od -An -tu1 -j 888 -N1 "$sim" | tr -d ' ')"
[ ${#unasked[@]} -eq 0 ]
