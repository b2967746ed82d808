#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The ends a program does not choose, one table: each panel, once it has lit the port itself,
# ended by SIGKILL, by each signal of a crash (SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE, sent from
# outside) and by _exit() from inside a library call, as Qt's Wayland platform ends a program
# whose compositor has gone (tests/e2e/exit_in_call.cpp, preloaded). Each row: the port at 0
# within 3 s, the program's own status as it was (the signal; 3 from _exit), and 5 s later nothing
# of ours running: neither the panel nor anything that names or holds its port. Each row has a
# port of its own, so that what one row leaves behind cannot touch another.
# Usage: endings.sh EXIT_IN_CALL_LIBRARY PROGRAM...  (any of the built botones, datos, efecto)
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
e2e_session
[ $# -gt 1 ] || fail "usage: endings.sh EXIT_IN_CALL_LIBRARY PROGRAM..."
exit_library=$1
shift
[ -f "$exit_library" ] || fail "$exit_library is not a library"
for program in "$@"; do
    [ -x "$program" ] || fail "$program is not a program"
done
trap 'stop_watched; e2e_cleanup' EXIT
start_xvfb
# A crash asks for a core dump: none is written here.
ulimit -c 0

endings=(KILL SEGV ABRT BUS ILL FPE _exit)
# In a sanitized build, the sanitizer's own handlers of SIGSEGV, SIGBUS and SIGFPE would report
# and abort (SIGABRT): off, so that each signal ends the program as it ends one unsanitized.
sanitizer="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:handle_sigbus=0:handle_sigfpe=0"

row=0
for program in "$@"; do
    for ending in "${endings[@]}"; do
        context=""
        check_pending
        row=$((row + 1))
        # (Only the panel is told of it: nothing else this script starts names it.)
        sim="$e2e_work/port-$row.io"
        trigger="$e2e_work/exit-now-$row"
        if [ "$ending" = _exit ]; then
            # A sanitized program refuses a library loaded before its sanitizer's runtime unless
            # told that the order is meant.
            start_program "$program" LD_PRELOAD="$exit_library" EXIT_IN_CALL_WHEN="$trigger" \
                ASAN_OPTIONS="$sanitizer:verify_asan_link_order=0"
            expected="exit 3"
            label="$name, _exit in a call"
        else
            start_program "$program" ASAN_OPTIONS="$sanitizer"
            expected="signal $(kill -l "$ending")"
            label="$name, SIG$ending"
        fi
        drive
        # What is looked for 5 s after the end is there before it.
        tied_to "$sim" | grep -q "^$pid " || fail "$name running on $sim is not seen tied to it"
        ended_at=$(date +%s%N)
        if [ "$ending" = _exit ]; then touch "$trigger"; else kill -s "$ending" "$pid"; fi
        check "$label: port at 0 within 3 s" zero_within 3
        context=""
        [ -n "${zero_ms:-}" ] && echo "  ($label: 0 after $zero_ms ms)"
        zero_ms=""
        wait_gone
        # shellcheck disable=SC2034  # read by check
        context="it ended with $(cat "$status_file")"
        check "$label: status $expected" test "$(cat "$status_file")" = "$expected"
        read -r _ start <<<"${watched[-1]}"
        pending+=("$ended_at $pid $start $sim $label")
    done
done
check_pending all
checks_done
