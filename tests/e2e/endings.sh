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
        check_pending
        row=$((row + 1))
        # A port of its own, named to the panel alone (start_program).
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
        before_end
        if [ "$ending" = _exit ]; then touch "$trigger"; else kill -s "$ending" "$pid"; fi
        after_end "$label" "status $expected" "$expected"
    done
done
check_pending all
checks_done
