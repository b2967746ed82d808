#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test.sh's stages of other systems on an i386 machine (a stand-in dpkg says i386): the
# Windows, arm64 and Debian 13 stages each say in one line why they cannot run there and end with
# status 3 (a skipped stage), before they make or fetch anything.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$top/scripts/lib.sh"

mkdir "$work/bin"
printf '#!/bin/sh\n[ "$1" = --print-architecture ] && { echo i386; exit 0; }\nexit 1\n' >"$work/bin/dpkg"
# Anything a stage would go on to run notes that it ran.
for tool in debootstrap cmake apt-get chroot wine64; do
    printf '#!/bin/sh\necho %s >>"%s/ran"\nexit 1\n' "$tool" "$work" >"$work/bin/$tool"
done
chmod 755 "$work"/bin/*

while read -r stage why; do
    rm -f "$work/ran"
    said=$(PATH="$work/bin:$PATH" DEBIAN13_CACHE="$work/cache" timeout 60 \
        bash "$top/scripts/$stage.sh" "$work/build-$stage" 2>&1)
    status=$?
    context="status $status, said: $said"
    check "the $stage stage is skipped on i386, saying why" \
        eval '[ "$status" -eq 3 ] && [ "$(wc -l <<<"$said")" -eq 1 ] && grep -qF -- "$why" <<<"$said" &&
            [ ! -e "$work/ran" ] && [ ! -e "$work/cache" ]'
done <<'STAGES'
windows Debian has for amd64, and this machine is i386
arm64 the cross build runs on an amd64 machine, and this one is i386
debian13 Debian 13 has no kernel and no installer for i386
STAGES

checks_done
