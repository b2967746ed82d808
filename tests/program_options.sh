#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What every program says about itself on its command line, where no window can be opened (no
# display at all): --version prints the project's version, --help names INPOUT32_DEVICE, both with
# status 0 and without touching the port. The panels read their command line with Qt's parser:
# Qt's own options keep working beside ours, --help-all lists them, and an option or argument a
# panel does not take ends it with status 1 before the port is touched.
# Usage: program_options.sh VERSION PROGRAM...
source "$(dirname "$0")/../scripts/lib.sh"
e2e_session # a scratch folder, $e2e_work, with the simulated port $sim
work=$e2e_work
version=$1
shift
context_file="$work/err" # what the program said goes with a failure

# run ARG...: runs the program with no display; status, out and err for the checks.
run() {
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${platform:+QT_QPA_PLATFORM=$platform} \
        timeout 20 "$program" "$@" >"$work/out" 2>"$work/err" || status=$?
    context="status $status, register $(register 888), stdout: $(head -c 300 "$work/out")"
}
says() { grep -q -- "$2" "$work/$1"; }
untouched() { register_is 888 170; }

for program in "$@"; do
    name=$(basename "$program")
    platform=
    for option in --version -v; do
        run "$option"
        check "$name $option" eval '[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$name $version" ] && untouched'
    done
    run --help
    check "$name --help" eval '[ "$status" -eq 0 ] && says out INPOUT32_DEVICE && says out -- --version && untouched'
    [ "$name" = parport ] && continue

    # A panel: Qt's own options beside ours, and what it refuses, on a platform without a display.
    run -platform offscreen --version
    check "$name -platform offscreen --version" eval '[ "$status" -eq 0 ] && [ "$(cat "$work/out")" = "$name $version" ]'
    platform=offscreen
    run --help-all
    check "$name --help-all lists Qt's options" eval '[ "$status" -eq 0 ] && says out "-platform" && says out INPOUT32_DEVICE'
    run --no-such-option
    check "$name refuses an unknown option" eval '[ "$status" -eq 1 ] && says err "no-such-option" && untouched'
    run sim
    check "$name refuses an argument" eval '[ "$status" -eq 1 ] && says err "unexpected argument '"'"'sim'"'"'" && untouched'
done
checks_done
