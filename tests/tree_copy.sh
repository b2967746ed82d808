#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tree's copy that scripts/debian13.sh tests in its Debian 13 root (tree_copy): from a plain
# tree, such as a source archive unpacked, every file as it is, with its mode, and none of the
# build folders; from a git checkout, its committed HEAD. The plain tree is this checkout's
# archive when it is one; in a plain tree the test takes the tree itself.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# listing DIR: each file's path, mode and checksum, one a line.
listing() {
    (cd "$1" && find . -type f -printf '%P %m ' -exec md5sum {} \; | awk '{ print $1, $2, $3 }' | LC_ALL=C sort)
}

plain=$work/plain
mkdir "$plain"
if tree_is_checkout "$top"; then
    git -C "$top" archive HEAD | tar -x -C "$plain"
    # As a tree unpacked as root, or checked out under umask 002, has them.
    chmod g+w "$plain"/packaging/debian/* "$plain/scripts/start.sh"
    expected=$(listing "$plain")
    mkdir -p "$plain/build/bin" "$plain/build-asan" "$plain/.git"
    echo stale >"$plain/build/bin/botones"
    echo cache >"$plain/build-asan/CMakeCache.txt"
    echo "ref: refs/heads/main" >"$plain/.git/HEAD"
else
    plain=$top
    expected=$(listing "$top" | grep -v -E '^(build[^/]*|\.git)/')
fi

mkdir "$work/copy"
context="tree_copy said: ${why:-}"
check "a plain tree is copied" tree_copy "$plain" "$work/copy"
context="the copy's files, modes and sums differ from the tree's (< tree, > copy):
$(diff <(echo "$expected") <(listing "$work/copy") | head -n 20)"
check "the plain tree's copy has its files and modes, and no build folder" \
    test "$expected" = "$(listing "$work/copy")"
context="it says: $tree_what"
check "the plain tree's copy says what it is" eval '[[ $tree_what == *"no git checkout"* ]]'

if tree_is_checkout "$top"; then
    mkdir "$work/commit"
    tree_copy "$top" "$work/commit"
    committed=$(git -C "$top" ls-tree -r --name-only HEAD | LC_ALL=C sort)
    context="it copied: $(cd "$work/commit" && find . -type f -printf '%P\n' | LC_ALL=C sort | diff <(echo "$committed") - | head)"
    check "a checkout's copy is its committed HEAD" \
        test "$committed" = "$(cd "$work/commit" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
fi
checks_done
