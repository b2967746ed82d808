# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# shellcheck disable=SC2154  # e2e_work and e2e_pids are e2e_session's (xsession.sh)
# A private Wayland compositor that panels are started under (start_weston): Debian's weston with
# its headless backend, which needs no screen and no device, in a runtime folder of its own.
# Part of scripts/lib.sh, which sources it: functions and variables only. start_weston sets
# weston_pid and weston_socket, and counts the compositors it has started in weston_count.
weston_count=0

# weston_headless: the name this weston gives its headless backend in its --help, on standard
# output: headless-backend.so (weston 10, Debian 12) or headless (weston 14, Debian 13); nothing
# when it has none.
weston_headless() {
    weston --help 2>&1 | grep -o -E 'headless(-backend\.so)?' | head -n 1
}

# private_runtime: exports XDG_RUNTIME_DIR as $e2e_work/runtime, made private (mode 0700) the
# first time: the session's runtime folder, where its compositor's and buses' sockets lie.
private_runtime() {
    [ "${XDG_RUNTIME_DIR:-}" = "$e2e_work/runtime" ] && return 0
    export XDG_RUNTIME_DIR="$e2e_work/runtime"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
}

# start_weston: starts weston (headless) on a socket of its own in the private runtime folder
# (private_runtime), and waits for the socket. Exports WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland
# and unsets DISPLAY, so that what starts from then on is a client of that compositor, and a
# panel takes Qt's wayland platform or fails. Sets weston_pid and weston_socket (the socket's
# path); weston logs to $e2e_work/weston-N.log, N being weston_count.
start_weston() {
    local backend name
    backend=$(weston_headless)
    [ -n "$backend" ] || fail "$(weston --version 2>&1) has no headless backend"
    private_runtime
    weston_count=$((weston_count + 1))
    name="wayland-test-$weston_count"
    weston --backend="$backend" --socket="$name" --no-config --idle-time=0 \
        --log="$e2e_work/weston-$weston_count.log" </dev/null >/dev/null 2>&1 &
    weston_pid=$!
    e2e_pids+=("$weston_pid")
    weston_socket="$XDG_RUNTIME_DIR/$name"
    context_file="$e2e_work/weston-$weston_count.log" \
        wait_until "weston's socket $weston_socket" test -S "$weston_socket"
    export WAYLAND_DISPLAY="$name" QT_QPA_PLATFORM=wayland
    unset DISPLAY
}

# qt_platforms_of PID: the Qt platform plugins the process PID has loaded, by their names after
# "libq" (wayland-generic, xcb, ...), one a line.
qt_platforms_of() {
    sed -n 's|.*/platforms/libq\([^/]*\)\.so$|\1|p' "/proc/$1/maps" | sort -u
}

# connected_to PID SOCKET: the process PID holds one end of a connection that the server
# listening on SOCKET (a path) has accepted; ss (iproute2) gives each accepted connection's peer.
connected_to() {
    local peers inode
    peers=$(ss -xHn state established |
        awk -v path="$2" '{ for (i = 1; i + 3 <= NF; i++) if ($i == path) print $(i + 3) }')
    for inode in $peers; do
        readlink "/proc/$1/fd/"* 2>/dev/null | grep -qxF "socket:[$inode]" && return 0
    done
    return 1
}
