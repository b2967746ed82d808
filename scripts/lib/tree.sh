# SPDX-License-Identifier: MIT
# This tree's own files, from a git checkout or from a plain copy of it (a source archive).
# Part of scripts/lib.sh, which sources it: functions and variables only.

# tree_is_checkout TOP: whether TOP is the top of a git checkout, with git at hand to read it.
tree_is_checkout() {
    command -v git >/dev/null &&
        [ "$(git -C "$1" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$1" && pwd -P)" ]
}

# tree_files TOP: the tree's files, one path a line relative to TOP: in a git checkout those git
# tracks; in a plain tree every file but those under .git and in the build folders (build*/ at
# the top, which .gitignore names).
tree_files() {
    if tree_is_checkout "$1"; then
        git -C "$1" ls-files
    else
        (cd "$1" && find . \( -path ./.git -o -type d -path './build*' \) -prune -o \( -type f -o -type l \) -print |
            sed 's|^\./||' | LC_ALL=C sort)
    fi
}

# tree_copy TOP DEST: copies the tree into the folder DEST, with the files' modes, and sets
# tree_what to what was copied: in a git checkout its committed HEAD (as a clone of it would
# have), in a plain tree its files as they are (tree_files); or sets why and returns 1.
tree_copy() {
    local top=$1 dest=$2 commit
    if tree_is_checkout "$top"; then
        commit=$(git -C "$top" rev-parse --verify --short "HEAD^{commit}") ||
            { why="$top has no commit"; return 1; }
        git -C "$top" archive HEAD | tar -x -C "$dest" ||
            { why="cannot copy commit $commit of $top into $dest"; return 1; }
        tree_what="commit $commit of $top"
    else
        tree_files "$top" | tar -C "$top" -cf - --no-recursion --verbatim-files-from -T - |
            tar -x -C "$dest" || { why="cannot copy the files of $top into $dest"; return 1; }
        tree_what="the files of $top as they are (no git checkout), without its build folders"
    fi
}
