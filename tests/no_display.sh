#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each program started where no window can be opened (no DISPLAY, no WAYLAND_DISPLAY, no
# QT_QPA_PLATFORM) says so, points to xvfb-run and exits 1 without touching the port; on the
# offscreen platform it still starts, zeroes the port, says on a terminal that it runs and how to
# end it, and ends on SIGTERM as usual. The xvfb-run hint, run by a shell, starts the same program
# on the port it was given. scripts/start.sh without a display starts the program through
# xvfb-run and says so, and goes straight to it when nothing changed since its last build: in a
# stand-in tree whose set-up, build and program note that they ran.
# Usage: no_display.sh PROGRAM...
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sim="$work/io-space"
export INPOUT32_DEVICE="sim:$sim"
source "$(dirname "$0")/../scripts/lib.sh"
context_file="$work/err"  # what the program said goes with a failure

mkdir "$work/stand-in"
printf '#!/bin/sh\necho "INPOUT32_DEVICE=${INPOUT32_DEVICE-}; $*"\n' >"$work/stand-in/xvfb-run"
chmod +x "$work/stand-in/xvfb-run"

for program in "$@"; do
    name=$(basename "$program")
    head -c 65536 /dev/zero >"$sim"
    printf '\252' | dd of="$sim" bs=1 seek=888 conv=notrunc status=none # 170, left from before

    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$program" >"$work/out" 2>"$work/err" ||
        status=$?
    context="status $status, register $(register 888), expected 1, 170 and the report on stderr:"
    check "$name without a display" eval \
        '[ "$status" -eq 1 ] && [ "$(register 888)" = 170 ] &&
         grep -q "^$name: cannot open a window: neither DISPLAY nor WAYLAND_DISPLAY is set" \
             "$work/err" &&
         grep -q "needs a graphical session" "$work/err" &&
         grep -qF "xvfb-run -a $program" "$work/err" && ! grep -q Reinstalling "$work/err"'

    # The hint run by a shell, with a stand-in xvfb-run that shows what it was given: the same
    # INPOUT32_DEVICE as the program (none when it had none), and the program.
    for setting in "" sim "sim:$work/a port's \$file"; do
        started_with=()
        [ -z "$setting" ] || started_with=(INPOUT32_DEVICE="$setting")
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u INPOUT32_DEVICE "${started_with[@]}" \
            timeout 20 "$program" 2>"$work/err"
        hint=$(sed -n 's/.*run it on a virtual screen: //p' "$work/err")
        env -u INPOUT32_DEVICE PATH="$work/stand-in:$PATH" sh -c "$hint" >"$work/given"
        given=$(cat "$work/given")
        context="the hint '$hint' gave '$given':"
        check "$name's hint under INPOUT32_DEVICE=$setting" \
            test "$given" = "INPOUT32_DEVICE=$setting; -a $program"
    done

    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$program" >"$work/out" 2>"$work/err" &
    pid=$!
    for ((tries = 0; tries < 300; tries++)); do
        register_is 888 0 && break
        sleep 0.05
    done
    started=$(register 888)
    kill -TERM "$pid" 2>/dev/null
    status=0
    wait "$pid" || status=$?
    context="register $started after start, status $status on SIGTERM, expected 0 and 143:"
    check "$name offscreen" eval '[ "$started" = 0 ] && [ "$status" -eq 143 ] && register_is 888 0'

    # On a terminal (script gives it one), once its window is open.
    running="$name is running; close its window or press Ctrl+C to end"
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
        script -qfec "exec $(printf %q "$program")" /dev/null >"$work/out" 2>&1 &
    pid=$!
    for ((tries = 0; tries < 300; tries++)); do
        grep -qF "$running" "$work/out" && break
        sleep 0.05
    done
    pkill -TERM -P "$pid" 2>/dev/null
    wait "$pid"
    context="it printed: $(cat "$work/out")"
    check "$name says on a terminal that it runs" grep -qxF "$running"$'\r' "$work/out"
done

# scripts/start.sh in a tree of stand-ins: its set-up and cmake note that they ran, the program
# is a script, xvfb-run the stand-in above.
tree=$work/tree
mkdir -p "$tree/scripts" "$tree/panel" "$tree/build/bin" "$tree/build/CMakeFiles" "$work/tools"
cp "$(dirname "$0")/../scripts/start.sh" "$tree/scripts/"
printf '#!/bin/sh\necho "setup $*" >>"%s/calls"\n' "$work" >"$tree/scripts/setup.sh"
printf '#!/bin/sh\necho "cmake $*" >>"%s/calls"\n' "$work" >"$work/tools/cmake"
printf '#!/bin/sh\necho "botones $*"\n' >"$tree/build/bin/botones"
chmod +x "$tree/scripts/setup.sh" "$work/tools/cmake" "$tree/build/bin/botones"
touch "$tree/panel/window.cpp" "$tree/build/CMakeCache.txt" "$tree/build/CMakeFiles/TargetDirectories.txt"
# Each case: a change after the last build, and whether start.sh must set up and build again.
cases=(
    "nothing: "
    "a source edited: touch panel/window.cpp"
    "a source added: touch panel/lamp.cpp"
    "a source removed: rm panel/lamp.cpp"
    "the configuration: touch build/CMakeCache.txt"
    "a file in the build: touch build/bin/botones"
)
for case in "${cases[@]}"; do
    what=${case%%:*} change=${case#*: }
    # As the last build left them: everything older than its mark.
    find "$tree" -exec touch -d '1 minute ago' {} +
    touch "$tree/build/.start-botones"
    [ -z "$change" ] || (cd "$tree" && sleep 0.01 && $change)
    : >"$work/calls"
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u INPOUT32_DEVICE \
        PATH="$work/tools:$work/stand-in:$PATH" "$tree/scripts/start.sh" botones >"$work/out" 2>"$work/err"
    calls=$(tr '\n' ' ' <"$work/calls")
    expected=""
    case $what in nothing | "a file in the build") ;; *) expected="setup start cmake --build $tree/build *" ;; esac
    context="it ran: '$calls', printed '$(cat "$work/out")':"
    # (expected unquoted: a pattern)
    check "start.sh after $what" eval '[[ $calls == $expected ]] &&
        [ "$(cat "$work/out")" = "INPOUT32_DEVICE=sim; -a $tree/build/bin/botones" ] &&
        grep -q "^start: there is no display here .*botones runs on a virtual screen (xvfb-run -a)" "$work/err"'
done
checks_done
