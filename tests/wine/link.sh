#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs of the zip under Wine on a port of "another machine": INPOUT32_DEVICE=
# ssh:remote:sim:FILE, with a Windows stand-in for ssh.exe (standin_ssh.cpp) that carries the link
# over TCP to a bridge (link_bridge.pl) running the Linux parport serve on a simulated port file.
#   parport   parport.exe: what ssh is given, a round trip, an orderly end that keeps the value,
#             the link cut (bridge killed, stand-in killed or stopped, the program killed) zeroing
#             the far register and ending the stand-in, a missing ssh and a refusing far side
#   botones   botones.exe end to end: a click reaches the far register, the far register reaches
#             the lamps, each way out (Salir, the window closed, the end of the session, the
#             program killed) leaves 0 there and no ssh behind, and a link cut under it ends it
#             through its failure report
# Usage: link.sh RUN_SH ZIP WINTOOL STANDIN_SSH LINUX_PARPORT CHECK
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/link.sh"
source "$here/../support/panel.sh"
wine_run=$1 zip=$2 wintool=$3 standin=$4 linux_parport=$5 which=$6
bridge=""
stop_bridge() { [ -z "$bridge" ] || kill -KILL "$bridge" $(pgrep -P "$bridge") 2>/dev/null || true; }
trap 'stop_bridge; "$wine_run" --stop; e2e_cleanup' EXIT

[ -f "$zip" ] || fail "no package $zip (cpack -G ZIP in the build folder makes it)"
[ -x "$linux_parport" ] || fail "no Linux parport at $linux_parport for the far side"
(cd "$e2e_work" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
programs=$(echo "$e2e_work"/*/botones.exe)
programs=${programs%/botones.exe}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# The stand-in, as ssh.exe in a folder of PATH whose name holds a space.
mkdir "$e2e_work/open ssh"
cp "$standin" "$e2e_work/open ssh/ssh.exe"
export WINEPATH
WINEPATH=$(windows_path "$e2e_work/open ssh")

# The far side: parport serve on the simulated port $sim, its messages in server.err.
head -c 65536 /dev/zero >"$sim"
perl "$here/link_bridge.pl" "$e2e_work/port" "$linux_parport" serve "sim:$sim" \
    2>"$e2e_work/server.err" &
bridge=$!
wait_until "the bridge to listen" test -s "$e2e_work/port"
export STANDIN_SSH_PORT
STANDIN_SSH_PORT=$(cat "$e2e_work/port")
export INPOUT32_DEVICE="ssh:remote:sim:$sim"
on_failure+=(show_server)
show_server() { sed 's/^/    server: /' "$e2e_work/server.err"; }

server_gone() { ! pgrep -xf -- "$linux_parport serve sim:$sim" >/dev/null; }
standin_gone() { [ -z "$(windows_pid 'open ssh.ssh\.exe')" ]; }
# kill_relay: cuts the link as a network would (link_bridge.pl).
kill_relay() { kill -KILL "$(pgrep -P "$bridge" | head -n 1)"; }
# windows_pid PATTERN: the Linux process that runs the Windows program whose command line (its
# path first, a Linux or a Windows one) matches PATTERN; not run.sh's timeout, whose command line
# names it too.
windows_pid() { pgrep -f -- "^(/|[A-Z]:).*$1" | head -n 1; }

# run ARG...: parport.exe with ARG; sets status, out, err and context.
run() {
    status=0
    out=$("$wine_run" "$programs/parport.exe" "$@" 2>"$e2e_work/err" | tr -d '\r') || status=$?
    err=$(tr -d '\r' <"$e2e_work/err")
    context="status $status, stdout \"$out\", stderr: $err"
}
failed_saying() { [ "$status" -eq 1 ] && says "$1" && [ "$(grep -c . <<<"$err")" -eq 1 ]; }
left() { server_gone && standin_gone && register_is 888 "$1"; }

# cut_link HOW COMMAND...: with parport.exe watching the far register (at 77), COMMAND cuts the link:
# the far register goes to 0 (in how long is reported), the server and the stand-in end, and
# when the program still runs its watch fails saying the link was lost.
cut_link() {
    local how=$1
    shift
    set_register 888 77
    "$wine_run" "$programs/parport.exe" watch 888 >"$e2e_work/watch" 2>"$e2e_work/watch.err" &
    local watcher=$!
    e2e_pids+=("$watcher")
    until_true grep -q " 77 " "$e2e_work/watch" || fail "the watch did not start: $(cat "$e2e_work/watch.err")"
    "$@"
    until_true register_is 888 0
    local zeroed=$waited
    until_true left 0
    context="register $(register 888), server $(server_gone && echo gone || echo running), stand-in $(standin_gone && echo gone || echo running)"
    check "link cut ($how): the far register is 0 (after $zeroed ms), the server and the stand-in have ended" left 0
    wait_until "the watch to end" process_gone "$watcher"
    status=0
    wait "$watcher" || status=$?
    err=$(tr -d '\r' <"$e2e_work/watch.err")
    context="status $status, stderr: $err"
    [ "$how" = "the program killed" ] ||
        check "link cut ($how): the program says so in one line" \
            failed_saying "parport: watch 0x378: the link to remote was lost"
}

case $which in
parport)
    rm -f "$e2e_work/argv"
    STANDIN_SSH_ARGS=$(windows_path "$e2e_work/argv") INPOUT32_DEVICE="ssh:lab@remote:sim:$sim" \
        INPOUT32_SSH_COMMAND="\"$(windows_path "$e2e_work/open ssh/ssh.exe")\" -F \"my config\" -o \"User=a \\\"b\\\"\"" \
        run write 0x378 0xA5
    expected=$'-F\nmy config\n-o\nUser=a "b"\n-T\n-a\n-x\n-e\nnone\n-o\nBatchMode=yes\n-o\nConnectTimeout=10\n-l\nlab\n--\nremote\nparport\nserve\nsim:'"$sim"
    recorded=$(tr -d '\r' <"$e2e_work/argv" 2>/dev/null || true)
    context="$context; ssh was given: $(tr '\n' ' ' <<<"$recorded")"
    check "INPOUT32_SSH_COMMAND split by Windows' rules, then ssh's options, --, host and command" \
        [ "$recorded" = "$expected" ]
    round_trips
    run write 888 5
    until_true left 5
    check "an orderly end (parport write 888 5) keeps 5; the server and the stand-in have ended" \
        succeeded left 5

    kill_standin() { kill -KILL "$(windows_pid 'open ssh.ssh\.exe')"; }
    kill_program() { kill -KILL "$(windows_pid 'parport\.exe.*watch')"; }
    cut_link "bridge killed" kill_relay
    cut_link "stand-in killed" kill_standin
    cut_link "the program killed" kill_program
    # Only the heartbeat notices: the server after 3 s of silence, the program after 5 s.
    stop_standin() { kill -STOP "$(windows_pid 'open ssh.ssh\.exe')"; }
    cut_link "the stand-in stopped" stop_standin

    WINEPATH='C:\nowhere' run read 888
    check "no ssh: one line saying how to add Windows' OpenSSH client" failed_saying \
        "cannot start ssh: No such file or directory; add Windows' OpenSSH client (Settings"
    STANDIN_SSH_PORT=1 run read 888
    check "nothing listening there: one line" failed_saying \
        "ssh cannot reach remote: ssh: connect to host remote port 22: Connection refused; check"
    # A far side that serves a device that cannot be opened, as a forced command there would.
    refusing=$e2e_work/none/io-space
    perl "$here/link_bridge.pl" "$e2e_work/refusing" "$linux_parport" serve "sim:$refusing" \
        2>/dev/null &
    e2e_pids+=($!)
    wait_until "the second bridge to listen" test -s "$e2e_work/refusing"
    STANDIN_SSH_PORT=$(cat "$e2e_work/refusing") INPOUT32_DEVICE="ssh:remote:sim:$refusing" \
        run read 888
    check "the far side refuses its device: one line" failed_saying \
        "the port on remote: cannot create the simulated port $e2e_work/none/io-space"
    checks_done
    ;;
botones)
    start_xvfb
    caption=$(caption_of botones)
    # start: botones on the far port, clicked on Bit 3 (start_clicked).
    start() { start_clicked 3 "$wine_run" "$programs/botones.exe"; }
    # ended WAY [STATUS]: botones has ended (with STATUS when given), leaving 0 there and no ssh.
    ended() {
        wait_until "botones to end ($1)" process_gone "$pid"
        local status=0
        wait "$pid" || status=$?
        context="status $status, register $(register 888), stderr: $(cat "$e2e_work/err")"
        [ -z "${2:-}" ] || [ "$status" -eq "$2" ] || fail "$1: botones ended with status $status"
        until_true left 0 || true
        check "$1 leaves 0 on the far side, and no ssh behind" left 0
    }

    start
    wait_until "lamp 3 to turn blue" pixel_is "$(lamp_x 3)" "$lamp_y" "$blue"
    set_register 888 129
    wait_until "lamp 0 to follow the far port" pixel_is "$(lamp_x 0)" "$lamp_y" "$blue"
    wait_until "lamp 7 to follow the far port" pixel_is "$(lamp_x 7)" "$lamp_y" "$blue"
    wait_until "lamp 3 to go out" pixel_is "$(lamp_x 3)" "$lamp_y" "$white"
    xdotool windowfocus --sync "$window"
    xdotool key ctrl+s
    ended "Salir (Ctrl+S)" 0

    start
    "$wine_run" "$wintool" close "$caption" || fail "could not ask the window to close"
    ended "the window closed" 0

    start
    "$wine_run" "$wintool" endsession "$caption" || fail "the session could not end"
    ended "the end of the session" 0

    # The link cut under the running panel: its next port call fails as a local port's does,
    # reported on standard error and in a box, and once the box is closed it ends with status 1.
    start
    kill_relay
    wait_until "the far register to be zeroed" register_is 888 0
    wait_until "botones to report the lost link" \
        grep -q "^botones: .*the link to remote was lost" "$e2e_work/err"
    box_closed() {
        "$wine_run" "$wintool" close "$caption" >/dev/null 2>&1 || true
        sleep 0.5
        process_gone "$pid"
    }
    wait_until "botones to end once its box is closed" box_closed
    status=0
    wait "$pid" || status=$?
    context="status $status, stderr: $(cat "$e2e_work/err")"
    check "the link cut under botones: its report, then status 1, and no ssh behind" \
        eval '[ "$status" -eq 1 ] && until_true standin_gone'

    start
    kill -KILL "$(windows_pid 'botones\.exe')"
    ended "botones killed"
    checks_done
    ;;
*)
    fail "unknown check $which"
    ;;
esac
