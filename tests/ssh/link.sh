#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# parport through INPOUT32_DEVICE=ssh:..., against an OpenSSH server of the test's own
# (scripts/lib/sshd.sh) serving simulated port files that the test reads and writes: round trips, an
# orderly end, the link lost three ways, each failure's message, the values refused before ssh runs
# (with a stand-in ssh that records what it is given), what a hostile stand-in writes shown escaped,
# and a forced command.
# Usage: link.sh BIN_DIR   (the folder of the built parport)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/lib.sh"
source "$here/../support/link.sh"
bin=$(cd "$1" && pwd)
parport=$bin/parport
work=$(mktemp -d)
watcher=""
cleanup() {
    [ -n "$watcher" ] && kill -KILL "$watcher" 2>/dev/null
    sshd_stop
    rm -rf "$work"
}
trap cleanup EXIT
e2e_patience=${E2E_PATIENCE:-60}

sim=$work/io-space
export INPOUT32_DEVICE="ssh:remote:sim:$sim"

# run ARG...: parport with ARG; sets status, out, err and took (milliseconds).
run() {
    local start
    start=$(now_ms)
    out=$("$parport" "$@" 2>"$work/err")
    status=$?
    took=$(($(now_ms) - start))
    err=$(cat "$work/err")
    context="status $status after $took ms, stdout \"$out\", stderr: $err"
}

server_gone() { ! pgrep -xf -- "parport serve sim:$sim" >/dev/null; }
# What each check asks, as one command for check to run (as succeeded does).
left() { server_gone && register_is 888 "$1"; }  # the server has gone, leaving VALUE
refused_early() { [ "$status" -eq 1 ] && [ ! -e "$work/argv" ] && says "INPOUT32_DEVICE=ssh:$1"; }
failed_saying() { [ "$status" -eq 1 ] && [ "$took" -lt $((e2e_patience * 1000)) ] && says "$1"; }

# --- What would run: a stand-in ssh that records its arguments, one a line, and fails. -------
cat >"$work/record-ssh" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$(dirname "$0")/argv"
exit 255
EOF
chmod +x "$work/record-ssh"
recorded() { [ -f "$work/argv" ] && cat "$work/argv"; }

expected=$'-F\nmy_config\n-p\n2222\n-T\n-a\n-x\n-e\nnone\n-o\nBatchMode=yes\n-o\nConnectTimeout=10\n-l\nlab\n--\npi\nparport\nserve\nsim:/home/lab/io-space'
rm -f "$work/argv"
INPOUT32_SSH_COMMAND="$work/record-ssh -F  my_config	-p 2222" INPOUT32_DEVICE="ssh:lab@pi:sim:/home/lab/io-space" run read 888
context="ran with: $(recorded | tr '\n' ' ')"
check "a value and INPOUT32_SSH_COMMAND make exactly this command line" [ "$(recorded)" = "$expected" ]
rm -f "$work/argv"
INPOUT32_SSH_COMMAND="$work/record-ssh" INPOUT32_DEVICE="ssh:[fe80::1%eth0]" run read 888
context="ran with: $(recorded | tr '\n' ' ')"
check "an IPv6 address goes to ssh without its brackets, the remote device left to the remote" \
    [ "$(recorded | tail -n 4 | tr '\n' ' ')" = "-- fe80::1%eth0 parport serve " ]

for value in 'remote:sim:/tmp/$(touch${IFS}x)' 'remote:sim:/tmp/a;touch${IFS}x' 'remote:sim:`id`' \
    'remote:sim:/tmp/a b' "remote:sim:/tmp/'a'" 'remote:sim:/tmp/*' 'remote:sim:a|b' 'remote:sim:a&b' \
    'remote:-oProxyCommand=x' '-oProxyCommand=touch_x' 'remote:' '-l@remote' 'remote:sim:~/x' \
    '[::1;x]' 'a$b' 'remote:sim:$HOME'; do
    rm -f "$work/argv"
    INPOUT32_SSH_COMMAND="$work/record-ssh" INPOUT32_DEVICE="ssh:$value" run read 888
    check "ssh:$value is refused before anything runs" refused_early "$value"
done

# A hostile stand-in: what it writes on standard error reaches parport's error line escaped, so
# that no escape sequence (ESC, or the 8-bit CSI alone or as UTF-8) reaches the terminal.
cat >"$work/hostile-ssh" <<'EOF'
#!/bin/sh
printf 'denied \033]0;owned\007 \2332J \302\23331m\n' >&2
exit 255
EOF
chmod +x "$work/hostile-ssh"
INPOUT32_SSH_COMMAND="$work/hostile-ssh" INPOUT32_DEVICE="ssh:pi" run read 888
# raw_controls: the error line holds a C0 control, DEL, or the byte of the 8-bit CSI (alone or in
# its UTF-8 form).
raw_controls() { LC_ALL=C grep -q "$(printf '[\001-\011\013-\037\177\233]')" <<<"$err"; }
check "a far side's control characters come out escaped in the error line" eval \
    '[ "$status" -eq 1 ] && says "denied \\x1b]0;owned\\x07 \\x9b2J \\u009b31m" && ! raw_controls'

# --- The server. -------------------------------------------------------------------------------
sshd_start "$bin" || fail "no ssh server"
on_failure+=(sshd_log)

run write 0x378 0xA5
round_trips

run write 888 5
until_true server_gone
check "an orderly end (parport write 888 5) leaves 5, and the server has ended" succeeded left 5

# --- The link lost three ways, each with the remote register at 77. ---------------------------
# start_watch: parport watch 888 through the link, connected; sets watcher and ssh_pid.
start_watch() {
    "$parport" write 888 77
    "$parport" watch 888 >"$work/watch" 2>"$work/watch.err" &
    watcher=$!
    until_true grep -q " 77 " "$work/watch"
    ssh_pid=$(pgrep -P "$watcher" -x ssh)
}
# lost HOW: the register back at 0 and the server gone after the link was lost HOW.
lost() {
    until_true register_is 888 0
    local zeroed=$waited
    until_true server_gone
    context="register $(register 888), $(pgrep -axf -- "parport serve sim:$sim")"
    check "link lost ($1): the remote register is 0 (after $zeroed ms) and the server has ended" \
        left 0
}
# watcher_failed SAYS: the watch ended with status 1, saying SAYS.
watcher_failed() {
    status=0 took=0
    wait "$watcher" || status=$?
    watcher=""
    err=$(cat "$work/watch.err")
    context="status $status, stderr: $err"
    check "the program's next call fails: $1" failed_saying "$1"
}

start_watch
kill -KILL "$watcher"
wait "$watcher" 2>/dev/null
watcher=""
lost "the program killed by SIGKILL"

start_watch
kill -KILL "$ssh_pid"
lost "ssh killed"
watcher_failed "parport: watch 0x378: the link to remote was lost"

start_watch
kill -STOP "$ssh_pid"
lost "ssh stopped, no heartbeat"
watcher_failed "the link to remote was lost: no answer for 5 s"

# --- Failures, each with its remedy, without waiting for the link. ------------------------------
# fails WHAT SAYS [ENV=VALUE...]: parport read 888 fails with status 1 saying SAYS. Each ends as
# soon as ssh or the server has said why (on this machine's loopback well under ssh's connect
# timeout of 10 s, which the check reports); the bound is only there to catch a hang, so a busy
# machine's slow logins never fail it.
fails() {
    local what=$1 says=$2
    shift 2
    local start
    start=$(now_ms)
    env "$@" "$parport" read 888 >/dev/null 2>"$work/err"
    status=$? took=$(($(now_ms) - start)) err=$(cat "$work/err")
    context="status $status after $took ms, stderr: $err"
    check "$what: status 1 after $took ms, \"$says\"" failed_saying "$says"
}
fails "no ssh client" "cannot start ssh: No such file or directory; install an OpenSSH client" \
    -u INPOUT32_SSH_COMMAND PATH=/nonexistent
fails "INPOUT32_SSH_COMMAND naming no program" "cannot start $work/nossh" \
    INPOUT32_SSH_COMMAND="$work/nossh -F x"
fails "unknown host" "ssh cannot find the host nohost.invalid" \
    INPOUT32_DEVICE=ssh:nohost.invalid
fails "nothing listening" "ssh cannot reach closed: ssh: connect to host 127.0.0.1 port" \
    INPOUT32_DEVICE=ssh:closed
fails "login refused" "ssh-copy-id refused, and check that ssh refused true runs without asking" \
    INPOUT32_DEVICE=ssh:refused
fails "unknown host key" "connect once by hand (ssh stranger) to check and accept its host key" \
    INPOUT32_DEVICE=ssh:stranger
fails "no parport there" "parport is not installed on noparport" \
    INPOUT32_DEVICE=ssh:noparport
fails "the remote device refused" "the port on remote: cannot create the simulated port $work/none/io-space" \
    INPOUT32_DEVICE="ssh:remote:sim:$work/none/io-space"
fails "a remote device that is not one" "the port on remote: INPOUT32_DEVICE=bogus is not understood" \
    INPOUT32_DEVICE="ssh:remote:bogus"
fails "a newer protocol" "and parport serve on newer version 2: install the same release" \
    INPOUT32_DEVICE=ssh:newer
fails "a login that talks first" "chatty did not answer as parport serve does: its output began with \"Welcome to the lab" \
    INPOUT32_DEVICE=ssh:chatty

# --- A forced command serves its own device, whatever the client asks. -------------------------
other=$work/other-io-space
INPOUT32_DEVICE="ssh:forced:sim:$other" run write 888 9
context="$context; forced port $(sim=$sshd_forced_port register 888)"
forced_served() { sim=$sshd_forced_port register_is 888 9 && [ ! -e "$other" ]; }
check "a forced command overrides the client's device" succeeded forced_served

checks_done
