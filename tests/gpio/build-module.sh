#!/usr/bin/env bash
# Builds the test GPIO chip's kernel module (testgpio.c) for the kernel that the emulated machine
# boots: the one Debian's linux-image-amd64 depends on, found as tests/qemu/run.sh finds it.
# Writes OUT_DIR/testgpio.ko and OUT_DIR/kernel-release (that kernel's release, for instance
# 6.1.0-58-amd64); the build runs on copies in OUT_DIR, and the source folder is only read.
# Does nothing when the module is up to date.
# Usage: build-module.sh OUT_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: build-module.sh OUT_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(realpath -m "$1")
sources=(Kbuild testgpio.c testgpio.h)

fail() {
    echo "build-module: $*" >&2
    exit 1
}
ms() { echo $(($(date +%s%N) / 1000000)); }
start=$(ms)

# Asking apt costs seconds: the release of the last build stands while the package lists are
# older than it.
if [ "$out/kernel-release" -nt /var/lib/apt/lists ]; then
    release=$(cat "$out/kernel-release")
else
    release=$(apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: linux-image-\([^ ]*\)$/\1/p' | head -n 1)
fi
[ -n "$release" ] ||
    fail "no package list knows linux-image-amd64: run apt-get update (scripts/setup.sh test does)"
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
