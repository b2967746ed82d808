#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# botones on a port of another machine, as a user meets it: the panel under Xvfb here, its port a
# simulated port file served through ssh by an OpenSSH server of the test's own
# (scripts/lib/sshd.sh). A click reaches the remote file, a value written into the remote file
# reaches the lamps, and each way out leaves the remote register at 0: Salir (Ctrl+S), the window
# closed as a window manager closes it, and Ctrl+C in the panel's terminal, which must reach the
# panel and not ssh (ssh runs in a session of its own), so that the panel's own 0 goes through the
# link.
# Usage: botones.sh BOTONES PARPORT_DIR CLOSE_WINDOW
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
program=$1 bin=$(cd "$2" && pwd) close_window=$3
trap 'sshd_stop; e2e_cleanup' EXIT
sshd_start "$bin" || fail "no ssh server"
on_failure+=(sshd_log)
export INPOUT32_DEVICE="ssh:remote:sim:$sim"
start_xvfb
server_gone() { ! pgrep -xf -- "parport serve sim:$sim" >/dev/null; }

# ended_with STATUS: waits for the panel to end, then checks its status, the remote register
# and that the server has ended; stderr must hold no report of a failed port call.
ended_with() {
    panel_ended botones
    [ "$status" -eq "$1" ] || fail "botones ended with status $status, not $1: $(cat "$e2e_work/err")"
    register_is 888 0 || fail "the remote register is $(register 888) after botones ended"
    wait_until "the server to end" server_gone
    ! grep -q "failed" "$e2e_work/err" || fail "botones reported: $(cat "$e2e_work/err")"
}

# 1. A click and a change of the remote register, then Salir.
head -c 65536 /dev/zero >"$sim"
start_clicked 3 "$program"
wait_until "lamp 3 to turn blue" pixel_is "$(lamp_x 3)" "$lamp_y" "$blue"
set_register 888 129   # the remote side drives bits 0 and 7
wait_until "lamp 0 to follow the remote port" pixel_is "$(lamp_x 0)" "$lamp_y" "$blue"
wait_until "lamp 7 to follow the remote port" pixel_is "$(lamp_x 7)" "$lamp_y" "$blue"
wait_until "lamp 3 to go out" pixel_is "$(lamp_x 3)" "$lamp_y" "$white"
xdotool windowfocus --sync "$window"
xdotool key ctrl+s
ended_with 0
echo "ok a click reaches the remote register, the remote register reaches the lamps, Salir leaves 0"

# 2. Closed as a window manager closes it.
start_clicked 5 "$program"
"$close_window" "$window" || fail "could not ask the window to close"
ended_with 0
echo "ok closing the window leaves the remote register at 0"

# 3. Ctrl+C in its terminal: SIGINT to the terminal's foreground process group, which the panel
# leads here (a session of its own, SIGINT at its default action as in a terminal).
start_clicked 6 setsid perl -e '$SIG{INT} = "DEFAULT"; exec { $ARGV[0] } @ARGV or die "exec: $!"' \
    "$program"
ssh_pid=$(pgrep -P "$pid" -x ssh) || fail "no ssh below botones"
[ "$(ps -o sid= -p "$ssh_pid")" != "$(ps -o sid= -p "$pid")" ] || fail "ssh shares the panel's session"
kill -INT -- "-$pid"
ended_with 130
echo "ok Ctrl+C reaches the panel, not ssh, and leaves the remote register at 0"
echo "3 passed, 0 failed"
