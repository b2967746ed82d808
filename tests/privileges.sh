#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A panel given raised privileges (file capabilities, setuid, setgid) refuses to start when an
# ordinary user runs it, before Qt could load a plugin of that user's choice, and says how to reach
# the real port instead. Needs root (to give the privileges) and a file system that keeps file
# capabilities; skipped (status 77) otherwise.
# Usage: privileges.sh PROGRAM...
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to give a program privileges"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
user=65534
source "$(dirname "$0")/../scripts/lib.sh"
context_file="$work/err"

# run COPY: runs COPY as the ordinary user; sets status and err.
run() {
    setpriv --reuid=$user --regid=$user --clear-groups --inh-caps=-all \
        env QT_QPA_PLATFORM=offscreen INPOUT32_DEVICE=sim:"$work/space" timeout 20 "$1" \
        >/dev/null 2>"$work/err"
    status=$?
    err=$(cat "$work/err")
    context="status $status, stderr:"
}

refused() {
    [ "$status" -eq 1 ] &&
        grep -q "^$name: refusing to start with raised privileges" <<<"$err" &&
        grep -q "join group lp" <<<"$err" && grep -q "ppdev" <<<"$err" &&
        [ "$(grep -c . <<<"$err")" -eq 1 ]  # nothing from Qt: it never started
}

for program in "$@"; do
    name=$(basename "$program")
    copy="$work/$name"
    for privilege in cap_sys_rawio setuid setgid; do
        rm -f "$copy"
        cp "$program" "$copy"
        chmod 0755 "$copy"
        case $privilege in
            cap_sys_rawio)
                if ! setcap cap_sys_rawio+ep "$copy" 2>"$work/err"; then
                    echo "skipped: cannot give file capabilities here: $(cat "$work/err")"
                    exit 77
                fi
                ;;
            setuid) chmod u+s "$copy" ;;
            setgid) chgrp 0 "$copy" && chmod g+s "$copy" ;;
        esac
        run "$copy"
        check "$name with $privilege" refused
        echo "$name with $privilege: status $status"
    done
    # The same copy without privileges gets past the check (and fails later, its port library
    # not being beside it).
    rm -f "$copy"
    cp "$program" "$copy"
    run "$copy"
    check "$name without privileges" eval '! grep -q "raised privileges" <<<"$err"'
done
checks_done
