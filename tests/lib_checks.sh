#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The counts of scripts/lib/checks.sh as scripts/test.sh keeps them: a ctest summary read into
# passed, failed and skipped (ctest counts its skipped tests among those that passed), a log
# without a summary counted as one failure, the names of the tests a log shows run, and the
# closing line with its status.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# counts_after LOG...: "PASSED FAILED SKIPPED" after count_ctest has read each LOG, from zero.
counts_after() {
    (
        passed=0 failed=0 skipped=0
        for log in "$@"; do count_ctest "$work/$log"; done
        echo "$passed $failed $skipped"
    )
}

cat >"$work/green" <<'LOG'
1/3 Test #1: test_values ......................   Passed    0.01 sec
100% tests passed, 0 tests failed out of 3

Total Test time (real) =   0.05 sec
LOG
cat >"$work/mixed" <<'LOG'
90% tests passed, 2 tests failed out of 20

Total Test time (real) =  12.00 sec

The following tests did not run:
	  7 - spdx (Skipped)
	 12 - fresh_check (Skipped)
	 19 - qemu_parport (Skipped)

The following tests FAILED:
	  4 - e2e_botones (Failed)
	  9 - package (Failed)
LOG
echo '0% tests passed, 1 test failed out of 1' >"$work/one_failed"
printf 'make: *** [all] Error 2\n' >"$work/no_summary"

context="a lone summary, all passed"
check "a summary without failures counts every test as passed" [ "$(counts_after green)" = "3 0 0" ]
context="got $(counts_after mixed)"
check "the skipped tests are taken out of the passed ones" [ "$(counts_after mixed)" = "15 2 3" ]
context="got $(counts_after one_failed)"
check "one test failed, in ctest's singular" [ "$(counts_after one_failed)" = "0 1 0" ]
context="got $(counts_after no_summary)"
check "a log without a summary is one failure" [ "$(counts_after no_summary)" = "0 1 0" ]
context="got $(counts_after green mixed no_summary)"
check "the counts of several stages add up" [ "$(counts_after green mixed no_summary)" = "18 3 3" ]
context=""

# The tests a log shows run, by name, whatever their outcome (scripts/test.sh counts the distinct
# ones), and nothing from the summary's lists.
cat >"$work/names" <<'LOG'
        Start  3: spdx
 1/5 Test  #3: spdx .............................   Passed    1.00 sec
 2/5 Test #14: Locales/NumericValue.Rule/de_DE_UTF_8  # GetParam() = "de_DE.UTF-8" ...   Passed    0.01 sec
 3/5 Test #20: e2e_botones ......................***Failed    2.00 sec
 4/5 Test #21: fresh_check ......................***Skipped   0.10 sec
 5/5 Test #22: qemu_parport .....................***Timeout 900.00 sec

60% tests passed, 2 tests failed out of 5
The following tests FAILED:
	 20 - e2e_botones (Failed)
LOG
names=$(ctest_names "$work/names" | tr '\n' ' ')
context="got '$names'"
check "every test run is named once, a parameterised one without its parameter's text" \
    [ "$names" = "spdx Locales/NumericValue.Rule/de_DE_UTF_8 e2e_botones fresh_check qemu_parport " ]
context=""

# The closing line of the whole run, and its status: a failure anywhere fails it, skips do not.
line=$( (passed=18 failed=0 skipped=3; checks_done --skipped) ) && status=0 || status=$?
check "the closing line names the three counts" [ "$line" = "18 passed, 0 failed, 3 skipped" ]
check "a run without failures succeeds" [ "$status" -eq 0 ]
(passed=18 failed=1 skipped=0; checks_done --skipped >/dev/null) && status=0 || status=$?
check "a run with a failure fails" [ "$status" -ne 0 ]
line=$( (passed=2 failed=1; checks_done) ) || true
check "without --skipped, the line of a shell test" [ "$line" = "2 passed, 1 failed" ]
checks_done
