#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets up, builds and runs every test: once in a normal build with warnings as errors, once
# under AddressSanitizer and UndefinedBehaviorSanitizer; then runs each fuzz target for
# FUZZ_SECONDS (60 by default); then builds for Windows and runs the Windows tests under Wine
# (scripts/windows.sh), when a Qt for Windows is at hand; then builds for arm64 and runs the arm64
# tests under qemu-user (scripts/arm64.sh), on an amd64 machine; then, on Debian 12, the normal
# build and its tests in a Debian 13 root kept between runs (scripts/debian13.sh). Each stage ends
# with a line of its time and its tests; before the last line, how many distinct tests ran and how
# many runs of them there were (most run in several builds). Ends with one line
# "N passed, M failed, K skipped" counting all of them; a stage that cannot run here is one
# skipped, and says why.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test || exit 1
# The counts, lib.sh's: passed, failed and skipped, to which every stage adds (counted).
source "$top/scripts/lib.sh"
# The names of the tests that ran, one a line for each run, in every stage.
names=$(mktemp)
trap 'rm -f "$names"' EXIT

# stage_done NAME STARTED [LOG]: prints the stage's time since STARTED (in SECONDS) and, from
# ctest's LOG, how many tests it ran, whose names it adds to the list.
stage_done() {
    local ran=""
    if [ -n "${3:-}" ]; then
        ran=$(ctest_names "$3" | tee -a "$names" | wc -l)
        ran=", $ran tests"
    fi
    echo "$1 stage: $((SECONDS - $2)) s$ran"
}

run_suite() {
    local build=$1 started=$SECONDS
    shift
    if ! "$top/scripts/build.sh" "$build" "$@"; then
        echo "build in $build failed"
        counted failed
        stage_done "${build##*/}" "$started"
        return
    fi
    local log="$build/ctest.log"
    (cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 300) 2>&1 | tee "$log"
    count_ctest "$log"
    stage_done "${build##*/}" "$started" "$log"
}

run_suite "$top/build" -DBUILD_TESTING=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$top/tests/lsan.supp" LD_LIBRARY_PATH="$top/build-asan/lib/puerto-paralelo" \
    run_suite "$top/build-asan" -DBUILD_TESTING=ON -DPANEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug

# Each fuzz target from its committed seeds, for a bounded time. A crash, a sanitizer report, a
# leak or an input that takes longer than 10 s ends the run with a failure and leaves the input
# in build-fuzz/artifacts.
run_fuzz() {
    local build="$top/build-fuzz" started=$SECONDS
    if ! cmake -S "$top/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null ||
        ! cmake --build "$build" -j "$(nproc)"; then
        echo "fuzz build in $build failed"
        counted failed
        stage_done fuzz "$started"
        return
    fi
    local target name log
    mkdir -p "$build/artifacts"
    for target in "$build"/fuzz_*; do
        [ -x "$target" ] || continue
        name=${target##*/fuzz_}
        log="$build/$name.log"
        mkdir -p "$build/corpus/$name"
        echo "fuzz_$name" >>"$names"
        echo "fuzzing $name for ${FUZZ_SECONDS:-60} s"
        if "$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
            "$build/corpus/$name" "$top/fuzz/corpus/$name" >"$log" 2>&1; then
            echo "fuzz $name passed: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
                grep -o '[0-9]*$') inputs"
            counted passed
        else
            echo "fuzz $name FAILED (log: $log):"
            grep -A 30 -m1 -E '^==[0-9]+==|runtime error|ERROR: libFuzzer|fuzz_[a-z]+:' "$log"
            counted failed
        fi
    done
    stage_done fuzz "$started"
}
run_fuzz

# run_cross NAME: scripts/NAME.sh in build-NAME (windows: the Windows build and its tests under
# Wine, when a Qt for Windows is at hand; arm64: the arm64 build, its package and its tests under
# qemu-user, on an amd64 machine; debian13: the normal build and its tests in a Debian 13 root, on
# Debian 12), its tests counted. When it cannot run here it says why in one
# line and exits with status 3: the stage counts as one skipped.
run_cross() {
    local name=$1 build="$top/build-$1" status=0 started=$SECONDS
    mkdir -p "$build"
    "$top/scripts/$name.sh" "$build" 2>&1 | tee "$build/$name.log"
    status=${PIPESTATUS[0]}
    if [ "$status" -eq 3 ]; then
        counted skipped
        stage_done "$name" "$started"
        return
    fi
    count_ctest "$build/$name.log"
    stage_done "$name" "$started" "$build/$name.log"
}
# The Windows link's tests take the normal build's parport as their far side.
LINUX_PARPORT="$top/build/bin/parport" run_cross windows
run_cross arm64
run_cross debian13

echo "$(sort -u "$names" | wc -l) distinct tests, in $(wc -l <"$names") runs"
checks_done --skipped
