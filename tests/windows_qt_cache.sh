#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/windows-qt.sh, in a copy of the checkout, with an apt-get that only notes it was called:
# the cache it writes as root must be root's own, checked before anything is fetched or written.
#   - a cache folder of another user, who planted SHA256SUMS.new as a link to a file of root's,
#     is refused: apt is not asked, and root's file is unchanged
#   - a missing cache below a folder others may write is refused, and not made
#   - a missing cache in root's own folders is made with mode 0700 and the run goes on to apt,
#     so the refusals above are the folders' doing
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "skipped: the cache is checked against another user's: root's"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

checkout=$work/checkout
mkdir -p "$checkout/scripts" "$work/bin" "$work/tmp"
cp -r "$top/scripts/windows-qt.sh" "$top/scripts/lib.sh" "$top/scripts/lib" "$checkout/scripts/"
printf '#!/bin/sh\necho "$*" >>%s/apt-calls\nexit 1\n' "$work" >"$work/bin/apt-get"
chmod 755 "$work/bin/apt-get"

# windows_qt CACHE: runs the copy with that cache; sets status, said and context.
windows_qt() {
    rm -f "$work/apt-calls"
    said=$(WINDOWS_QT_CACHE=$1 TMPDIR=$work/tmp PATH="$work/bin:$PATH" timeout 60 \
        bash "$checkout/scripts/windows-qt.sh" 2>&1)
    status=$?
    context="status $status, said:"$'\n'$(sed 's/^/    /' <<<"$said")
}

# Another user's cache, with a link to root's file where the checksums are first written.
echo "root's own line" >"$work/roots-file"
mkdir -p "$work/theirs"
ln -s "$work/roots-file" "$work/theirs/SHA256SUMS.new"
chown -h 65534:65534 "$work/theirs" "$work/theirs/SHA256SUMS.new"
windows_qt "$work/theirs"
check "another user's cache is refused before apt, and root's file is unchanged" eval \
    '[ "$status" -ne 0 ] && [ ! -e "$work/apt-calls" ] &&
        [ "$(cat "$work/roots-file")" = "root'"'"'s own line" ] &&
        grep -q "refusing $work/theirs: it is not a private folder" <<<"$said"'

mkdir -m 0777 "$work/open"
windows_qt "$work/open/cache/windows-qt"
check "a missing cache below a folder others may write is refused, and not made" eval \
    '[ "$status" -ne 0 ] && [ ! -e "$work/apt-calls" ] && [ ! -e "$work/open/cache" ] &&
        grep -q "refusing $work/open/cache: $work/open (owner 0, mode 777)" <<<"$said"'

mkdir -m 0700 "$work/mine"
windows_qt "$work/mine/cache/windows-qt"
check "a missing cache in root's own folders is made private and the run goes on to apt" eval \
    '[ -s "$work/apt-calls" ] && [ "$(stat -c %a "$work/mine/cache/windows-qt")" = 700 ] &&
        [ "$(stat -c %a "$work/mine/cache")" = 700 ]'
checks_done
