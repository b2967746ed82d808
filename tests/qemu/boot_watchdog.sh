#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# boot.sh's watchdog, on stand-in guests whose /init is a line of busybox: one that never prints
# is booted again once and then reported as not started, within the bound; one that prints its
# first line and then hangs is reported as hung, without a second boot.
# Usage: boot_watchdog.sh KERNEL_DIR WORK_DIR
set -uo pipefail
kernels=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
if ldd "$(command -v busybox)" >/dev/null 2>&1; then
    echo "boot_watchdog: needs a static busybox (busybox-static): run scripts/setup.sh"
    exit 1
fi
kernel=$(bash "$here/kernel.sh" "$kernels") || exit 1
vmlinuz=$(ls "$kernel"/boot/vmlinuz-*)
mkdir -p "$work"
source "$here/../../scripts/lib.sh"

# guest NAME INIT: a stand-in initramfs $work/NAME.gz whose /init runs the busybox shell line INIT.
guest() {
    local root="$work/$1"
    rm -rf "$root"
    mkdir -p "$root/bin"
    cp "$(command -v busybox)" "$root/bin/busybox"
    printf '#!/bin/busybox sh\n%s\n' "$2" >"$root/init"
    chmod 755 "$root/init"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/$1.gz"
}

# expect NAME STATUS CHECK...: boot NAME's guest with the options in boot_options; boot.sh must
# end with STATUS and each CHECK (a shell condition on $output and $seconds) must hold.
expect() {
    local name=$1 want=$2 status check began
    shift 2
    began=$SECONDS
    output=$(bash "$here/boot.sh" "${boot_options[@]}" --append quiet "$name" "$work/$name.log" \
        "$vmlinuz" "$work/$name.gz" -smp 1 -m 128 2>&1)
    status=$? seconds=$((SECONDS - began))
    echo "$output" | sed 's/^/    /'
    local condition unmet=()
    [ "$status" -eq "$want" ] || unmet+=("status $status, not $want")
    for condition in "$@"; do
        eval "$condition" || unmet+=("$condition")
    done
    context=$(IFS=';' && echo "${unmet[*]}")
    check "$name: status $status after $seconds s" test "${#unmet[@]}" -eq 0
}
# count TEXT: how many lines of the output hold TEXT.
count() { grep -cF -- "$1" <<<"$output"; }

# Silent: two boots, each ended 3 s after QEMU started, each console shown as empty; well within
# the 300 s the run would otherwise be given.
guest silent 'exec /bin/busybox sleep 100000'
boot_options=(--start-within 3 --limit 300 --tries 2)
expect silent 3 \
    '[ "$(count "silent: the guest did not start within 3 s; booting again")" -eq 1 ]' \
    '[ "$(count "silent: the console is empty")" -eq 2 ]' \
    '[ "$(count "silent: not started: the guest did not start within 3 s, 2 times")" -eq 1 ]' \
    '[ "$seconds" -lt 60 ]'

# Started, then hung: one boot, its console shown, ended 3 s after the first line (the start
# bound is wide, so that a slow machine still reaches the first line).
guest hangs 'echo "guest: started"; echo "the check begins"; exec /bin/busybox sleep 100000'
boot_options=(--start-within 240 --limit 3 --tries 2)
expect hangs 2 \
    '[ "$(count "booting again")" -eq 0 ]' \
    '[ "$(count "the check begins")" -eq 1 ]' \
    '[ "$(count "hangs: hung: the guest gave no verdict within 3 s of its first line")" -eq 1 ]'

checks_done
