# SPDX-License-Identifier: MIT
# The host: its Debian archives, and folders nobody else can change.
# Part of scripts/lib.sh, which sources it: functions and variables only.

# debian_codename RELEASE: the code name of Debian RELEASE (12 or 13).
debian_codename() {
    case $1 in
        12) echo bookworm ;;
        13) echo trixie ;;
        *) return 1 ;;
    esac
}

# debian_archives CODENAME: the host's package archives for that Debian release, from its own apt
# sources (/etc/apt/sources.list and /etc/apt/sources.list.d/, as apt reads them): an "ADDRESS
# SUITE" line for each entry of the suites CODENAME, CODENAME-updates and CODENAME-security,
# component main. When the sources name none for CODENAME, the archives of the release they do
# name (bookworm or trixie) serve, with that suite's name changed: one archive carries every
# release.
debian_archives() {
    apt-get indextargets --no-release-info \
        --format '$(TARGET_OF) $(IDENTIFIER) $(COMPONENT) $(RELEASE) $(REPO_URI)' |
        awk -v want="$1" '
            $1 == "deb" && $2 == "Packages" && $3 == "main" &&
            match($4, /^(bookworm|trixie)(-updates|-security)?$/) {
                codename = $4; sub(/-.*/, "", codename)
                suffix = substr($4, length(codename) + 1)
                line = $5 " " want suffix
                if (codename == want) own[line] = 1; else other[line] = 1
            }
            END {
                for (line in own) { print line; found = 1 }
                if (!found) for (line in other) print line
            }' | sort -u
}

# private_folder PATH: PATH as a folder that nobody but this user (and root) can change, made with
# mode 0700 when it is missing (in a parent that exists: no other folder is made on the way).
# Sets private to its resolved path, to be used from then on instead of PATH; or sets why to the
# reason it is refused and returns 1. Refused: a folder of another owner, or one that group or
# others may write; and a folder below one that a user other than root or this one owns, or that
# others may write without the sticky bit (as /tmp has it): that user could put another folder,
# or a link, in its place. Refused too: a path that goes through a symbolic link (in the path or
# at its end, or in what a link points to) that a user other than root or this one owns, who could
# point it elsewhere at any time; this does not rely on the kernel's fs.protected_symlinks.
private_folder() {
    local path=$1 uid folder owner mode link
    uid=$(id -u)
    private="" why=""
    if [ ! -e "$path" ] && [ ! -L "$path" ]; then
        # A missing one is made only in a parent that passes the checks below for the folders
        # above it: nothing is made where another user could change it.
        if folder=$(realpath -e -- "$(dirname -- "$path")" 2>/dev/null) &&
            ! fixed_above "$path" "$folder/${path##*/}"; then
            return 1
        fi
        if ! why=$(mkdir -m 0700 -- "$path" 2>&1); then
            why="cannot make the folder $path: ${why#mkdir: }"
            return 1
        fi
    fi
    # namei shows each part of the path, and of each link's target, with its owner (a name, or
    # the number of an owner without one).
    link=$(namei -mo -- "$path" 2>/dev/null | awk -v uid="$uid" -v name="$(id -un 2>/dev/null)" \
        '$1 ~ /^l/ && $2 != "root" && $2 != "0" && $2 != uid && $2 != name {
            owner = $2; $1 = $2 = $3 = ""; sub(/^ +/, ""); print $0 ", owner " owner; exit }')
    if [ -n "$link" ]; then
        why="refusing $path: it goes through a symbolic link that another user owns ($link);"
        why+=" name the folder itself"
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
    fixed_above "$path" "$folder" || return 1
    private=$folder
}

# fixed_above PATH FOLDER: for private_folder, whether each folder above FOLDER (a resolved
# path, PATH as named) is one that only root and this user can change: returns 1, with why set to
# the first that is not, one of another owner, or that others may write without the sticky bit.
fixed_above() {
    local path=$1 folder=$2 uid owner mode
    uid=$(id -u)
    while [ "$folder" != / ]; do
        folder=$(dirname -- "$folder")
        read -r owner mode < <(stat -c '%u %a' -- "$folder")
        if { [ "$owner" != 0 ] && [ "$owner" != "$uid" ]; } ||
            { (((8#$mode & 8#022) != 0)) && (((8#$mode & 8#1000) == 0)); }; then
            why="refusing $path: $folder (owner $owner, mode $mode) lets another user put"
            why+=" something else in its place; name a folder in folders of your own or root's"
            return 1
        fi
    done
}

# boot_kernel_package: the package of the kernel that the tests' emulated PC boots (tests/qemu)
# on this machine's architecture, whose programs it runs: linux-image-amd64 on amd64, and on
# i386, whose kernels are the 686 ones, linux-image-686-pae (qemu's PC has PAE); on another
# architecture, where no emulated PC is booted, nothing, and the status is 1.
boot_kernel_package() {
    case $(dpkg --print-architecture) in
        amd64) echo linux-image-amd64 ;;
        i386) echo linux-image-686-pae ;;
        *) return 1 ;;
    esac
}
