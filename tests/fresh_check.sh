#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/fresh-check.sh up to its first long step, debootstrap, played by a stand-in that notes
# how it was called and fails: a work folder that another user (uid 12345) made, may write, or
# could swap is refused before it; a missing one is made private; the root's package archives
# are the host's apt sources (given here through APT_CONFIG), or FRESH_MIRROR. Needs root (the
# script does) and git; skipped (77) otherwise.
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: fresh-check.sh runs as root only"; exit 77; }
command -v git >/dev/null || { echo "skipped: fresh-check.sh needs git"; exit 77; }
top=$(cd "$(dirname "$0")/.." && pwd)
git -C "$top" rev-parse --verify HEAD >/dev/null 2>&1 || { echo "skipped: $top is no git checkout"; exit 77; }
user=12345
work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
source "$top/scripts/lib.sh"

# Stand-ins for the long steps and the tools they use; nothing is ever mounted. debootstrap notes
# its arguments and fails, or with PLANT set leaves a root in which a link has taken the place of
# the root itself or of its /proc, as someone who could write there would.
mkdir "$work/bin" "$work/elsewhere"
for tool in xdotool import; do printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"; done
for tool in mount umount; do printf '#!/bin/sh\necho "$@" >>%s/mount-called\nexit 1\n' "$work" >"$work/bin/$tool"; done
cat >"$work/bin/debootstrap" <<STANDIN
#!/bin/sh
echo "\$@" >"$work/debootstrap-called"
mkdir -p "$work/elsewhere/etc/apt" "$work/elsewhere/usr/sbin"
eval target=\\\${\$((\$# - 1))}
case \${PLANT:-} in
root) ln -s "$work/elsewhere" "\$target" ;;
proc) mkdir -p "\$target/etc/apt" "\$target/usr/sbin" && ln -s "$work/elsewhere" "\$target/proc" ;;
*) exit 1 ;;
esac
STANDIN
chmod 755 "$work"/bin/*

# The host's apt sources, as a machine with archives of its own has them: each a folder (a file:
# address), so that no archive's address is written here.
archives=$work/archives
mkdir "$work/apt" "$work/apt/sources.list.d" "$archives"
mkdir "$archives/debian" "$archives/other" "$archives/security" "$archives/proxy"
cat >"$work/apt/sources.list" <<SOURCES
deb file:$archives/debian bookworm main contrib
deb file:$archives/debian bookworm-updates main
deb-src file:$archives/debian bookworm main
deb file:$archives/other trixie main
SOURCES
printf 'Types: deb\nURIs: file:%s\nSuites: bookworm-security\nComponents: main\n' "$archives/security" \
    >"$work/apt/sources.list.d/security.sources"
printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' \
    "$work/apt/sources.list" "$work/apt/sources.list.d" >"$work/apt/apt.conf"

# fresh_check [--release N] WORK_DIR: runs the script; sets status and said (its standard error).
fresh_check() {
    rm -f "$work/debootstrap-called"
    said=$(PATH="$work/bin:$PATH" APT_CONFIG="$work/apt/apt.conf" timeout 60 \
        bash "$top/scripts/fresh-check.sh" "$@" 2>&1 >/dev/null)
    status=$?
    context="status $status, said:"$'\n'$(sed 's/^/    /' <<<"$said")
}
as_user() { setpriv --reuid=$user --regid=$user --clear-groups "$@"; }
# refused WHY: the script ended with status 1 before debootstrap, saying WHY.
refused() { [ "$status" -eq 1 ] && [ ! -e "$work/debootstrap-called" ] && grep -qF -- "$1" <<<"$said"; }
reached_debootstrap() { [ "$status" -eq 1 ] && [ -e "$work/debootstrap-called" ]; }

# Another user's empty folder: they could swap its root for a link to a tree of their own once
# debootstrap has made it, and every later chroot would run their programs as root.
mkdir -m 1777 "$work/tmp" && chmod 1777 "$work/tmp"
as_user mkdir -m 0700 "$work/tmp/theirs"
fresh_check "$work/tmp/theirs"
check "another user's work folder is refused" refused "is not a private folder of user 0"
mkdir -m 0777 "$work/open" && chmod 0777 "$work/open"
fresh_check "$work/open"
check "a work folder others may write is refused" refused "(owner 0, mode 777)"
mkdir -m 0755 "$work/home" && chown $user "$work/home" && mkdir -m 0700 "$work/home/mine"
fresh_check "$work/home/mine"
check "a folder of root's inside another user's is refused" \
    refused "$work/home (owner $user, mode 755) lets another user put something else in its place"
fresh_check "$work/missing/new"
check "a folder is not made in a parent that is missing" refused "cannot create directory"

# A missing folder is made private and used by its resolved path; the archives are the host's.
ln -s "$work" "$work/link"
fresh_check "$work/link/new"
check "a missing work folder is made, with mode 0700" \
    test "$(stat -c '%a %u' "$work/new" 2>/dev/null)" = "700 0"
check "debootstrap makes the root in the resolved folder, from the host's bookworm archive" \
    eval 'reached_debootstrap && [ "$(cat "$work/debootstrap-called")" = \
        "--variant=minbase --arch=$(dpkg --print-architecture) --include=git bookworm $work/new/root file:$archives/debian" ]'
check "the root gets the host's archives for bookworm, its updates and its security updates" \
    test "$(cat "$work/new/sources.list" 2>/dev/null)" = "deb file:$archives/debian/ bookworm main
deb file:$archives/debian/ bookworm-updates main
deb file:$archives/security/ bookworm-security main"
mkdir -m 0700 "$work/mirror"
FRESH_MIRROR=file:$archives/proxy fresh_check "$work/mirror"
check "FRESH_MIRROR takes the place of the host's archive" \
    eval 'reached_debootstrap && [ "$(cut -d" " -f6 "$work/debootstrap-called")" = "file:$archives/proxy" ] &&
        grep -qx "deb file:$archives/security/ bookworm-security main" "$work/mirror/sources.list"'

# A source archive leaves git out of the root; an i386 root is asked of debootstrap; options
# with no value or one of none of their values are refused.
mkdir -m 0700 "$work/archive"
fresh_check --source archive --arch i386 "$work/archive"
check "--source archive --arch i386 makes an i386 root without git" \
    eval 'reached_debootstrap && [ "$(cat "$work/debootstrap-called")" = \
        "--variant=minbase --arch=i386 bookworm $work/archive/root file:$archives/debian" ]'
while read -r option value why; do
    fresh_check "$option" "$value" "$work/archive"
    check "$option $value is refused" refused "$why"
done <<'OPTIONS'
--source zip --source needs clone or archive
--arch arm64 --arch needs amd64 or i386
--bogus 1 unknown option --bogus; usage: scripts/fresh-check.sh [--release
OPTIONS
fresh_check --arch
check "--arch with no value is refused" refused "--arch needs amd64 or i386"

# Debian 13 from the host's archive of trixie; with none, from its bookworm archives, renamed.
mkdir -m 0700 "$work/trixie"
fresh_check --release 13 "$work/trixie"
check "--release 13 makes a trixie root from the host's archive of trixie" \
    eval 'reached_debootstrap && [ "$(cut -d" " -f4,6 "$work/debootstrap-called")" = "trixie file:$archives/other" ]'
sed -i '/trixie/d' "$work/apt/sources.list"
mkdir -m 0700 "$work/renamed"
fresh_check --release 13 "$work/renamed"
check "without one, from the archives the host has for bookworm" \
    test "$(cat "$work/renamed/sources.list" 2>/dev/null)" = "deb file:$archives/debian/ trixie main
deb file:$archives/debian/ trixie-updates main
deb file:$archives/security/ trixie-security main"
mkdir -m 0700 "$work/eleven"
fresh_check --release 11 "$work/eleven"
check "a release other than 12 or 13 is refused" refused "no Debian release 11: 12 or 13"

# A link in the root's place, or in the place of a mount point, is refused, never followed.
for plant in root proc; do
    mkdir -m 0700 "$work/plant-$plant"
    PLANT=$plant fresh_check "$work/plant-$plant"
    check "a link in the place of $plant is refused before anything is mounted" eval \
        'reached_debootstrap && [ ! -e "$work/mount-called" ] && grep -q "$work/plant-$plant/root.* link" <<<"$said"'
done

: >"$work/apt/sources.list" && rm "$work/apt/sources.list.d/security.sources"
mkdir -m 0700 "$work/none"
fresh_check "$work/none"
check "without an archive of bookworm in the host's sources it says what to do" \
    refused "name no archive of bookworm (Debian 12)"

checks_done
