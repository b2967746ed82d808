#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/windows-qt.sh up to its first long step, with stand-ins for apt-get (its source step
# fails, or fetches files that do not match their .dsc) and for cmake: a source tree that another
# user (uid 12345) planted in the old default folder, or left in a folder, is never built; the
# source is always fetched afresh by apt-get source, and refused when it does not match its .dsc;
# a folder reached through a link that another user owns is refused.
# Needs root, to play the other user; skipped (77) otherwise.
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to play another user"; exit 77; }
# The version the script builds: that of this machine's Qt tools.
v=$(/usr/lib/qt6/libexec/moc -v 2>/dev/null | sed -n 's/^moc \([0-9.]*\)$/\1/p')
[ -n "$v" ] || { echo "skipped: no Qt tools on this machine (/usr/lib/qt6/libexec/moc)"; exit 77; }
top=$(cd "$(dirname "$0")/.." && pwd)
user=12345
work=$(mktemp -d)
chmod 0755 "$work"
old_default=/tmp/windows-qt-build
planted_default=false
cleanup() {
    rm -rf "$work"
    if $planted_default; then rm -rf "$old_default"; fi
}
trap cleanup EXIT
source "$top/scripts/lib.sh"
export TMPDIR=$work/tmp WINDOWS_QT_CACHE=$work/cache
mkdir -m 1777 "$work/tmp"

# The host's apt sources (read through the real apt-get): an archive in a folder, so that no
# archive's address is written here; and the stand-ins.
mkdir "$work/apt" "$work/bin" "$work/archive"
echo "deb file:$work/archive bookworm main" >"$work/apt/sources.list"
printf 'Dir::Etc::sourcelist "%s";\nDir::Etc::sourceparts "%s";\n' \
    "$work/apt/sources.list" "$work/apt" >"$work/apt/apt.conf"
export APT_CONFIG=$work/apt/apt.conf
printf '#!/bin/sh\necho "$*" >>%s/cmake-called\nexit 1\n' "$work" >"$work/bin/cmake"
sum_x=$(printf x | sha256sum | cut -d' ' -f1)
cat >"$work/bin/apt-get" <<STANDIN
#!/bin/sh
[ "\$1" = indextargets ] && exec $(command -v apt-get) "\$@"
echo "\$PWD \$*" >>"$work/apt-get-called"
case " \$* " in
*" source "*)
    [ "\${FETCH:-}" = mismatched ] || exit 1
    printf x >qt6-base_$v.orig.tar.xz
    printf y >qt6-base_$v-1.debian.tar.xz
    printf 'Source: qt6-base\nChecksums-Sha256:\n $sum_x 1 qt6-base_$v.orig.tar.xz\n $sum_x 1 qt6-base_$v-1.debian.tar.xz\n' >qt6-base_$v-1.dsc
    ;;
esac
exit 0
STANDIN
chmod 755 "$work"/bin/*

# plant FOLDER: a source tree of qt6-base $v whose build would run the planter's code as root.
plant() {
    mkdir -p "$work/plant/qtbase-everywhere-src-$v" "$work/plant/debian/patches"
    echo 'execute_process(COMMAND id)' >"$work/plant/qtbase-everywhere-src-$v/CMakeLists.txt"
    tar -cJf "$1/qt6-base_$v.orig.tar.xz" -C "$work/plant" qtbase-everywhere-src-$v
    tar -cJf "$1/qt6-base_$v-1.debian.tar.xz" -C "$work/plant" debian
    printf 'Source: qt6-base\nVersion: %s-1\n' "$v" >"$1/qt6-base_$v-1.dsc"
}

# windows_qt [WORK_DIR]: runs the script; sets status and said (its standard error).
windows_qt() {
    rm -f "$work/apt-get-called" "$work/cmake-called"
    said=$(PATH="$work/bin:$PATH" timeout 60 bash "$top/scripts/windows-qt.sh" "$@" 2>&1 >/dev/null)
    status=$?
    context="status $status, said:"$'\n'$(sed 's/^/    /' <<<"$said")
    [ ! -e "$work/apt-get-called" ] || context+=$'\n'$(sed 's/^/    apt-get /' "$work/apt-get-called")
}
# fetched_in FOLDER: apt-get source ran in FOLDER (a pattern), and nothing was built.
fetched_in() {
    [ "$status" -ne 0 ] && [ ! -e "$work/cmake-called" ] &&
        grep -q "^$1 .* source --download-only qt6-base\$" "$work/apt-get-called" 2>/dev/null
}

# The old default folder, made first by another user with a planted source in it.
if [ -e "$old_default" ]; then
    echo "skipped: $old_default exists here; the case of a planted default folder is not run"
else
    planted_default=true
    setpriv --reuid=$user --regid=$user --clear-groups mkdir -m 0777 "$old_default"
    plant "$old_default"
    windows_qt
    check "the default folder is a fresh private one, not the one another user made first" \
        fetched_in "$work/tmp/windows-qt-build\.[^/]*/source"
fi

mkdir -m 1777 "$work/shared"
setpriv --reuid=$user --regid=$user --clear-groups mkdir -m 0777 "$work/shared/theirs"
windows_qt "$work/shared/theirs"
check "a folder of another user's is refused before anything is fetched" eval \
    '[ "$status" -eq 1 ] && [ ! -e "$work/apt-get-called" ] && grep -q "is not a private folder of user 0" <<<"$said"'

mkdir -m 0700 "$work/mine" "$work/mine/sub"
# A link that another user owns, in a folder of theirs, to a private folder of ours: at the end of
# the path and in it. They could point it elsewhere at any time.
mkdir "$work/theirs"
ln -s "$work/mine" "$work/theirs/link"
chown -h "$user:$user" "$work/theirs" "$work/theirs/link"
for path in "$work/theirs/link" "$work/theirs/link/sub"; do
    windows_qt "$path"
    check "a path through a link another user owns is refused: $path" eval \
        '[ "$status" -eq 1 ] && [ ! -e "$work/apt-get-called" ] &&
            grep -q "goes through a symbolic link that another user owns" <<<"$said"'
done

plant "$work/mine"
windows_qt "$work/mine"
check "a source left in one's own folder is not used: apt-get source fetches it afresh" \
    fetched_in "$work/mine/source"

FETCH=mismatched windows_qt "$work/mine"
check "a fetched source that does not match its .dsc is refused" eval \
    'fetched_in "$work/mine/source" && grep -q "does not match source/qt6-base_$v-1.dsc" <<<"$said" &&
        [ ! -e "$work/mine/src" ]'

checks_done
