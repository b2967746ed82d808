#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# No program or library may have an empty or relative entry in its run path: the loader resolves
# one from the current folder, and would load a libinpout32.so, or a library that the port
# library needs (libstdc++.so.6), planted in whatever folder a program is started from. Checks
# every ELF program and shared library in the folders given (and below) and the files given.
# Usage: runpath.sh FOLDER_OR_FILE...
set -u
source "$(dirname "$0")/../scripts/lib.sh"
while IFS= read -r -d '' elf && IFS= read -r kind; do
    [[ $kind =~ ^:\ ELF\ .*(shared\ object|executable) ]] || continue
    dynamic=$(readelf -d "$elf" 2>/dev/null)
    runpath=$(sed -n 's/.*Library \(runpath\|rpath\): \[\(.*\)\]$/\2/p' <<<"$dynamic")
    bad=""
    if grep -qE '\(R(UN)?PATH\)' <<<"$dynamic"; then
        if [[ :$runpath: == *::* ]]; then
            bad="an empty entry (the current folder)"
        else
            IFS=: read -r -a entries <<<"$runpath"
            for entry in "${entries[@]}"; do
                case $entry in
                /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
                *) bad="the relative entry '$entry' (taken from the current folder)" ;;
                esac
            done
        fi
    fi
    context="it has $bad"
    check "$elf: run path '$runpath'" test -z "$bad"
done < <(find "$@" -type f -print0 | xargs -0 -r file -N -0)
[ $((passed + failed)) -gt 0 ] || fail "no program or library in $*"
checks_done
