#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs the folder ROOT, which holds a guest's programs, modules and /init, as the initramfs
# OUTPUT of an emulated machine (see boot.sh): it adds busybox as /bin/busybox, the shell library
# of every guest as /lib/guest.sh (guest.sh), and each shared library that the programs and
# libraries in ROOT load, at the path the loader finds it on this machine (the loader included);
# what lies in ROOT itself is not copied again.
# Usage: initramfs.sh ROOT OUTPUT
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: initramfs.sh ROOT OUTPUT" >&2; exit 2; }
root=$(realpath "$1") output=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root"/{bin,dev,proc,sys,lib}
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$here/guest.sh" "$root/lib/guest.sh"
find "$root" -type f | while read -r binary; do
    # ldd says "not a dynamic executable" of scripts, modules and a static busybox.
    ldd "$binary" 2>/dev/null | grep -o '/[^ ]*' | while read -r needed; do
        case $(realpath "$needed") in "$root"/*) continue ;; esac
        mkdir -p "$root$(dirname "$needed")"
        cp -L "$needed" "$root$needed"
    done || true
done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$output"
