#!/usr/bin/env bash
# No program may have an empty entry in its run path: the loader reads one as the current folder,
# and would load a libinpout32.so planted in whatever folder the program is started from.
# Usage: runpath.sh PROGRAM...
set -u
passed=0 failed=0
for program in "$@"; do
    file -b "$program" | grep -q '^ELF' || continue
    runpath=$(readelf -d "$program" | sed -n 's/.*Library \(runpath\|rpath\): \[\(.*\)\]$/\2/p')
    if [[ $(readelf -d "$program") == *"Library r"*"path: []"* || ":$runpath:" == *::* ]] &&
        [ -n "$(readelf -d "$program" | grep -E 'R(UN)?PATH')" ]; then
        echo "FAIL $program: run path '$runpath' has an empty entry"
        failed=$((failed + 1))
    else
        echo "ok $program: run path '$runpath'"
        passed=$((passed + 1))
    fi
done
[ $((passed + failed)) -gt 0 ] || { echo "FAIL: no program to check in $*"; exit 1; }
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
