# SPDX-License-Identifier: MIT
# Failures and counted checks: fail, check and checks_done, and the counts they keep.
# Part of scripts/lib.sh, which sources it: functions and variables only.

# A failure says what failed and then what the test or script last saw, from three places it may
# set beforehand, so that nothing needs to redefine fail or check:
#   context        a line (set after each run of the program under test, say);
#   context_file   a file whose lines follow, indented (what the program said on stderr);
#   on_failure     functions run on failure, for what must be looked at then (the screen).
# fail_label is the word fail starts its line with: FAIL in tests, the script's name in scripts.
fail_label=FAIL context="" context_file="" on_failure=()
# The counts: checks that passed and failed, and what was skipped (whole stages of scripts/test.sh).
passed=0 failed=0 skipped=0

# counted passed|failed|skipped [N]: adds N (1 by default) to that count.
counted() {
    case $1 in
        passed) passed=$((passed + ${2:-1})) ;;
        failed) failed=$((failed + ${2:-1})) ;;
        skipped) skipped=$((skipped + ${2:-1})) ;;
        *) fail "counted: no count named $1" ;;
    esac
}

# failure_context: prints the context above, on standard output.
failure_context() {
    local hook
    if [ -n "$context_file" ] && [ -s "$context_file" ]; then sed 's/^/    /' "$context_file"; fi
    for hook in "${on_failure[@]}"; do "$hook"; done
}

# fail WHAT...: prints "$fail_label: WHAT" and the context on standard error, and exits 1.
fail() {
    {
        echo "$fail_label: $*${context:+ ($context)}"
        failure_context
    } >&2
    exit 1
}

# check WHAT COMMAND...: runs COMMAND and counts it; prints "ok WHAT", or "FAIL WHAT: context"
# followed by the rest of the context.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok $what"
        counted passed
    else
        echo "FAIL $what${context:+: $context}"
        failure_context
        counted failed
    fi
}

# count_ctest LOG: adds the counts of the last ctest summary in LOG to passed, failed and skipped
# (ctest counts a skipped test among those that passed; its list of tests that did not run names
# each "(Skipped)"); a log without a summary (the build failed) counts as one failure.
count_ctest() {
    local total bad skips
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1)
    bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests* failed out of.*/\1/p' "$1" | tail -n 1)
    if [ -z "$total" ] || [ -z "$bad" ]; then
        counted failed
        return
    fi
    skips=$(sed -n '/tests failed out of/,$p' "$1" | grep -c -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)$')
    counted passed $((total - bad - skips))
    counted failed "$bad"
    counted skipped "$skips"
}

# ctest_names LOG: the name of each test that ctest's LOG shows run (passed, failed, skipped or
# timed out), one a line.
ctest_names() {
    sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*/\1/p' "$1"
}

# checks_done [--skipped]: prints "N passed, M failed", or with --skipped "N passed, M failed,
# K skipped"; its status is 0 when something passed or was skipped, and nothing failed.
checks_done() {
    local line="$passed passed, $failed failed"
    [ "${1:-}" = --skipped ] && line+=", $skipped skipped"
    echo "$line"
    [ "$failed" -eq 0 ] && [ $((passed + skipped)) -gt 0 ]
}
