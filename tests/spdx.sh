#!/usr/bin/env bash
# Every source file of the tree (those git tracks in a checkout; in a plain tree, such as a
# source archive's, every file but the build folders': C and C++, CMake, shell and Python, and any
# file that starts with #!) names its licence in an SPDX line within its first five lines:
# "SPDX-License-Identifier: MIT", or the licence of its own that a file says it has. Lists the
# files without one.
# Usage: spdx.sh SOURCE_DIR
set -u
top=$1
source "$(dirname "$0")/../scripts/lib.sh"
files=$(tree_files "$top") || fail "cannot list the files of $top"
checked=0 missing=()
while IFS= read -r file; do
    [ -f "$top/$file" ] || continue
    case ${file##*/} in
    *.c | *.cc | *.cpp | *.h | *.hpp | *.h.in | *.cmake | *.sh | *.py | CMakeLists.txt) ;;
    *) head -c 2 -- "$top/$file" | grep -qx '#!' || continue ;;
    esac
    checked=$((checked + 1))
    head -n 5 -- "$top/$file" | grep -q 'SPDX-License-Identifier: [A-Za-z0-9]' || missing+=("$file")
done <<<"$files"
if [ ${#missing[@]} -gt 0 ]; then
    echo "FAIL: ${#missing[@]} of $checked source files have no SPDX-License-Identifier line:"
    printf '    %s\n' "${missing[@]}"
    exit 1
fi
echo "ok: $checked source files, each with an SPDX-License-Identifier line"
