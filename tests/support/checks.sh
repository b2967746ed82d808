# SPDX-License-Identifier: MIT
# Counted checks for the shell tests, sourced by them.
# check WHAT COMMAND...: runs COMMAND; prints "ok WHAT", or "FAIL WHAT" followed by context, what
# the test last saw (it sets context after each run of the program under test).
# checks_done: prints "N passed, M failed"; its status is 0 when none failed.
passed=0 failed=0 context=""

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok $what"
        passed=$((passed + 1))
    else
        echo "FAIL $what${context:+: $context}"
        failed=$((failed + 1))
    fi
}

checks_done() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
}
