# SPDX-License-Identifier: MIT
# Shell helpers that the scripts source.

# debian12_archives: the host's package archives for Debian 12, from its own apt sources
# (/etc/apt/sources.list and /etc/apt/sources.list.d/, as apt reads them): an "ADDRESS SUITE" line
# for each entry of the suites bookworm, bookworm-updates and bookworm-security, component main.
debian12_archives() {
    apt-get indextargets --no-release-info \
        --format '$(TARGET_OF) $(IDENTIFIER) $(COMPONENT) $(RELEASE) $(REPO_URI)' |
        awk '$1 == "deb" && $2 == "Packages" && $3 == "main" &&
             $4 ~ /^bookworm(-updates|-security)?$/ { print $5, $4 }' | sort -u
}

# private_folder PATH: PATH as a folder that nobody but this user (and root) can change, made with
# mode 0700 when it is missing (in a parent that exists: no other folder is made on the way).
# Sets private to its resolved path, to be used from then on instead of PATH; or sets why to the
# reason it is refused and returns 1. Refused: a folder of another owner, or one that group or
# others may write; and a folder below one that a user other than root or this one owns, or that
# others may write without the sticky bit (as /tmp has it): that user could put another folder,
# or a link, in its place.
private_folder() {
    local path=$1 uid folder owner mode
    uid=$(id -u)
    private="" why=""
    if [ ! -e "$path" ] && [ ! -L "$path" ] && ! why=$(mkdir -m 0700 -- "$path" 2>&1); then
        why="cannot make the folder $path: ${why#mkdir: }"
        return 1
    fi
    if ! folder=$(realpath -e -- "$path" 2>&1) || [ ! -d "$folder" ]; then
        why="$path is not a folder"
        return 1
    fi
    read -r owner mode < <(stat -c '%u %a' -- "$folder")
    if [ "$owner" != "$uid" ] || (((8#$mode & 8#022) != 0)); then
        why="refusing $path: it is not a private folder of user $uid (owner $owner, mode $mode);"
        why+=" name a folder of your own that only you may write"
        return 1
    fi
    private=$folder
    while [ "$folder" != / ]; do
        folder=$(dirname -- "$folder")
        read -r owner mode < <(stat -c '%u %a' -- "$folder")
        if { [ "$owner" != 0 ] && [ "$owner" != "$uid" ]; } ||
            { (((8#$mode & 8#022) != 0)) && (((8#$mode & 8#1000) == 0)); }; then
            why="refusing $path: $folder (owner $owner, mode $mode) lets another user put"
            why+=" something else in its place; name a folder in folders of your own or root's"
            private=""
            return 1
        fi
    done
}
