#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the test GPIO chip's kernel module (testgpio.c) for the kernel RELEASE that the emulated
# machine boots (tests/qemu/kernel.sh fetches it; its folder is named linux-image-RELEASE).
# Writes OUT_DIR/testgpio.ko and OUT_DIR/kernel-release; the build runs on copies in OUT_DIR,
# and the source folder is only read. Does nothing when the module is up to date.
# Usage: build-module.sh OUT_DIR RELEASE
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: build-module.sh OUT_DIR RELEASE" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1")
release=$2
sources=(Kbuild testgpio.c testgpio.h)

source "$here/../../scripts/lib.sh"
fail_label=build-module
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

headers=/usr/src/linux-headers-$release
if ! dpkg-query -W -f='${db:Status-Abbrev}' "linux-headers-$release" 2>/dev/null | grep -q '^ii' ||
    [ ! -e "$headers/Makefile" ]; then
    fail "the headers of the kernel the tests boot are missing: install linux-headers-$release" \
        "(scripts/setup.sh test does)"
fi

mkdir -p "$out"
# Copies that change only when their source does, so that make sees what is new.
for file in "${sources[@]}"; do
    cmp -s "$here/$file" "$out/$file" || cp "$here/$file" "$out/$file"
done
built=$(cat "$out/kernel-release" 2>/dev/null || true)
if [ "$built" = "$release" ] && [ -e "$out/testgpio.ko" ] &&
    [ -z "$(cd "$out" && find "${sources[@]}" -newer testgpio.ko)" ]; then
    exit 0
fi
if [ -n "$built" ] && [ "$built" != "$release" ] && [ -d "/usr/src/linux-headers-$built" ]; then
    make -s -C "/usr/src/linux-headers-$built" M="$out" clean
fi
rm -f "$out/kernel-release"
# Without the kernel's vmlinux there is no BTF for the module, which loads as well without it: the
# build's note saying so is left out.
{ make -s -C "$headers" M="$out" -j2 modules 2>&1 1>&3 | { grep -v '^Skipping BTF generation' >&2 || true; }; } 3>&1 ||
    fail "cannot build the module against $headers (see above)"
echo "$release" >"$out/kernel-release"
echo "build-module: $out/testgpio.ko for $release in $(($(ms) - start)) ms"
