#!/usr/bin/env bash
# Sets up, builds and runs every test: once in a normal build with warnings as errors, once
# under AddressSanitizer and UndefinedBehaviorSanitizer. Ends with one line "N passed, M failed"
# counting both runs.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" || exit 1

passed=0 failed=0
run_suite() {
    local build=$1
    shift
    if ! "$top/scripts/build.sh" "$build" "$@"; then
        echo "build in $build failed"
        failed=$((failed + 1))
        return
    fi
    local log="$build/ctest.log"
    (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) 2>&1 | tee "$log"
    local total bad
    total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
    bad=$(sed -n 's/.*tests passed, \([0-9]*\) tests* failed out of.*/\1/p' "$log" | tail -n 1)
    if [ -z "$total" ] || [ -z "$bad" ]; then
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + total - bad))
    failed=$((failed + bad))
}

run_suite "$top/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" LD_LIBRARY_PATH="$top/build-asan/lib" \
    run_suite "$top/build-asan" -DPANEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
