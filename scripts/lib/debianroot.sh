# SPDX-License-Identifier: MIT
# A Debian root made with debootstrap and entered with chroot.
# Part of scripts/lib.sh, which sources it: functions and variables only.

# A minimal Debian root file system, made with debootstrap from the host's own archives, and
# commands run in it as its root user: scripts/fresh-check.sh makes a new one each time,
# scripts/debian13.sh keeps one between runs. The caller sets root (a private folder's path, see
# private_folder) and calls debian_root_leave on every way out.
debian_root_mounts=()

# debian_root_sources RELEASE [MIRROR]: sets root_sources to the root's apt sources, a "deb
# ADDRESS SUITE main" line for each of the host's archives for that release (debian_archives),
# MIRROR in the place of those for the release and its updates, and root_mirror to debootstrap's
# archive; or sets why and returns 1.
debian_root_sources() {
    local codename
    codename=$(debian_codename "$1") || { why="no Debian release $1: 12 or 13"; return 1; }
    root_codename=$codename
    mapfile -t root_sources < <(debian_archives "$codename" | awk '{ print "deb", $1, $2, "main" }')
    if [ -n "${2:-}" ]; then
        mapfile -t root_sources < <(printf '%s\n' "${root_sources[@]}" | grep " $codename-security " || true)
        root_sources=("deb $2 $codename main" "deb $2 $codename-updates main" "${root_sources[@]}")
    fi
    root_mirror=$(printf '%s\n' "${root_sources[@]}" |
        awk -v suite="$codename" '$3 == suite { sub(/\/$/, "", $2); print $2; exit }')
    [ -n "$root_mirror" ] && return 0
    why="the host's apt sources name no archive of $codename (Debian $1) with its component main:"
    why+=" add one, or name a mirror"
    return 1
}

# debian_root_make LOG [OPTION...]: makes the root with debootstrap (its minimal variant, with
# the OPTIONs: --include=git, --arch=i386 ...), from root_mirror, with root_sources as its apt
# sources; no service starts in it while packages are installed.
debian_root_make() {
    local log=$1
    shift
    debootstrap --variant=minbase "$@" "$root_codename" "$root" "$root_mirror" >"$log" 2>&1 &
    wait $! || fail "debootstrap failed (log: $log)"
    [ -d "$root" ] && [ ! -L "$root" ] || fail "refusing $root: it is a link, not the folder debootstrap made"
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
}

# debian_root_enter: the root's apt sources set to root_sources, the host's resolver, the kernel's
# file systems and the archives in folders (file: addresses, read-only) bound into it, and its
# package lists updated.
debian_root_enter() {
    local path folder
    printf '%s\n' "${root_sources[@]}" >"$root/etc/apt/sources.list"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    for path in /proc /sys /dev /dev/pts /dev/shm; do debian_root_bind "$path"; done
    while read -r path; do
        folder=$(realpath -e -- "$path") || fail "the archive $path in the host's apt sources is missing"
        debian_root_bind "$folder" -o ro
    done < <(printf '%s\n' "${root_sources[@]}" |
        awk '$2 ~ /^file:/ { sub(/^file:(\/\/)?/, "", $2); print $2 }' | sort -u)
    in_root apt-get update -qq
}

# debian_root_bind FOLDER [OPTION...]: binds the host's FOLDER at the same place in the root. That
# place must be a real folder: a link there, or on the way to it, is refused rather than followed.
debian_root_bind() {
    local folder=$1 target=$root$1
    shift
    mkdir -p "$target"
    [ "$(realpath -e -- "$target")" = "$target" ] ||
        fail "refusing to mount on $target: it is a link or lies behind one"
    mount --bind "$@" "$folder" "$target"
    debian_root_mounts+=("$target")
}

# debian_root_leave: ends every process still running in the root, then takes out what was bound
# into it.
debian_root_leave() {
    local pid index
    for pid in /proc/[0-9]*; do
        [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "${pid#/proc/}" 2>/dev/null
    done
    for ((index = ${#debian_root_mounts[@]} - 1; index >= 0; index--)); do
        umount "${debian_root_mounts[index]}" 2>/dev/null || umount -l "${debian_root_mounts[index]}" ||
            echo "could not unmount ${debian_root_mounts[index]}" >&2
    done
    debian_root_mounts=()
}

# in_root COMMAND...: runs COMMAND in the root as its root user, with a login's plain environment
# and the X display, if there is one, under root_personality (setarch i686 for an i386 root, so
# that uname says what a 32-bit PC's kernel says). It runs in the background, so that a signal to
# the script is handled at once (bash handles it only once a command in the foreground has ended).
in_root() {
    "${root_personality[@]}" chroot "$root" "${root_login[@]}" ${DISPLAY:+DISPLAY="$DISPLAY" XAUTHORITY=/tmp/xauthority} "$@" &
    wait $!
}
root_personality=()
root_login=(/usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    TERM="${TERM:-dumb}")
