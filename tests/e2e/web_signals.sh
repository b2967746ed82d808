#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# parport web ended by each ending signal while the register is lit: it writes 0, ends as the
# signal ends a program, and takes its token file with it; the token is printed once, on
# standard output, and nowhere else.
# Usage: web_signals.sh PARPORT
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
parport=$1
export XDG_RUNTIME_DIR="$e2e_work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
head -c 65536 /dev/zero >"$sim"

token_files() { compgen -G "$XDG_RUNTIME_DIR/inpout32/web-*.token" || true; }
status_is() { [ "$(cat "$e2e_work/status")" = "$1" ]; }

for signal in INT TERM HUP QUIT; do
    # As a terminal starts it: SIGINT and SIGQUIT at their default action, which a background
    # job of a script would ignore. The last server's output goes first: the new one's
    # redirection may be made only after the wait below has begun, which would read the old
    # address.
    rm -f "$e2e_work/out" "$e2e_work/err"
    perl -e '$SIG{INT} = $SIG{QUIT} = "DEFAULT"; exec @ARGV or die "exec: $!"' \
        "$parport" web --listen 127.0.0.1:0 >"$e2e_work/out" 2>"$e2e_work/err" &
    pid=$!
    e2e_pids+=("$pid")
    wait_until "the address" grep -qs '^http://127.0.0.1:[0-9]*/?token=[0-9a-f]\{64\}$' "$e2e_work/out"
    token=$(sed -n 's/.*token=//p' "$e2e_work/out")
    file=$(token_files)
    context="token file: ${file:-none}"
    check "SIG$signal: the token is kept in a file of mode 600" \
        test -n "$file" -a "$(stat -c %a "$file" 2>/dev/null)" = 600
    check "SIG$signal: the file holds the printed token" grep -qx "$token" "$file"
    set_register 888 255
    kill -s "$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    echo "$status" >"$e2e_work/status"
    context="status $status, register $(register 888)"
    context_file="$e2e_work/err"
    check "SIG$signal: the register is 0 once it has ended" register_is 888 0
    check "SIG$signal: ended by the signal" status_is $((128 + $(kill -l "$signal")))
    check "SIG$signal: the token file is gone" test -z "$(token_files)"
    check "SIG$signal: the token is on no other line" \
        bash -c '! grep -q "$1" "$2"' _ "$token" "$e2e_work/err"
    context="" context_file=""
done

# Ended outright (SIGKILL): the port library's keeper, started beside it at its first port call,
# writes 0 within 3 s.
within_3s() {
    local end=$((SECONDS + 3))
    while ! register_is 888 0; do
        ((SECONDS < end)) || return 1
        sleep 0.05
    done
}
rm -f "$e2e_work/out" "$e2e_work/err"
"$parport" web --listen 127.0.0.1:0 >"$e2e_work/out" 2>"$e2e_work/err" &
pid=$!
e2e_pids+=("$pid")
wait_until "the address" grep -qs '^http://' "$e2e_work/out"
set_register 888 255
kill -s KILL "$pid"
wait "$pid" || true
context="register $(register 888)"
check "SIGKILL: the keeper leaves 0 within 3 s" within_3s
context=""
checks_done
