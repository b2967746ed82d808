#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A newcomer's path on a fresh Debian 12 or 13, amd64 or i386: builds a minimal root file system
# with debootstrap, puts this repository's commit into it, as a git clone (git added to the root)
# or as a source archive (`git archive`, extracted as a download is: no .git, files
# group-writable, and no git in the root), and runs the README's two commands there as root,
# as they are printed, with no display: scripts/start.sh botones, which starts the panel on a
# virtual screen of its own, until its window shows there (a screenshot is taken), the same again
# with nothing left to do, then scripts/test.sh. Prints the time and size of each stage, and what
# the two package sets of scripts/setup.sh come to on that fresh system. Not part of the test
# run. Needs root, an archive of Debian in the host's apt sources and about 10 GB.
#
# Usage: scripts/fresh-check.sh [--release 12|13] [--source clone|archive] [--arch amd64|i386] [WORK_DIR [COMMIT]]
#   --release the Debian release of the root: 12 (bookworm, the default) or 13 (trixie)
#   --source  how the commit comes into the root: clone (the default) or archive
#   --arch    the root's architecture: the host's (the default) or, on an amd64 host, i386,
#             whose programs its kernel runs (uname in the root says i686, as a 32-bit PC's)
#   WORK_DIR  a new or empty folder for the root, the logs and the screenshot (a new folder
#             under /var/tmp when none is named); it is kept: remove it with
#             rm -rf --one-file-system WORK_DIR. An existing one must be root's, writable by
#             root alone, in folders that no other user can change; a missing one is made with
#             mode 0700 in a parent that exists.
#   COMMIT    what is cloned or archived, committed (HEAD when none is named)
# FRESH_STAGES chooses the stages after the clone: "start test" by default, "start" to skip the
# test run. The root's package archives are the host's own: each entry of its apt sources
# (/etc/apt/sources.list and /etc/apt/sources.list.d/, as apt reads them) for the release's
# suites (bookworm, bookworm-updates and bookworm-security for Debian 12), component main, or
# the same archives with the suites of the release asked for when they name only the other; the
# first for the release itself is debootstrap's. FRESH_MIRROR, when set, takes the place of those
# for the release and its updates. An archive in a folder (a file: address) is bound into the
# root, read-only.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/lib.sh"
caption="Control Del Puerto Paralelo: Botones"
project=/root/puerto-paralelo

fail_label=fresh-check

now() { date +%s.%N; }
seconds_since() { awk -v start="$1" -v end="$(now)" 'BEGIN { printf "%.1f", end - start }'; }

usage="usage: scripts/fresh-check.sh [--release 12|13] [--source clone|archive] [--arch amd64|i386] [WORK_DIR [COMMIT]]"
release=12 source=clone
arch=$(dpkg --print-architecture)
while [ $# -gt 0 ]; do
    case $1 in
    --release) [ $# -ge 2 ] || fail "--release needs 12 or 13"; release=$2 ;;
    --source)
        case ${2:-} in clone | archive) source=$2 ;; *) fail "--source needs clone or archive" ;; esac ;;
    --arch) case ${2:-} in amd64 | i386) arch=$2 ;; *) fail "--arch needs amd64 or i386" ;; esac ;;
    --*) fail "unknown option $1; $usage" ;;
    *) break ;;
    esac
    shift 2
done
[ $# -le 2 ] || fail "$usage"
host_arch=$(dpkg --print-architecture)
[ "$arch" = "$host_arch" ] || [ "$host_arch:$arch" = amd64:i386 ] ||
    fail "an $arch root needs an $arch host (or, for i386, an amd64 one); this one is $host_arch"
[ "$(id -u)" -eq 0 ] || fail "run this as root: it builds a root file system and enters it with chroot"
for tool in debootstrap git xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh fresh-check"
done
commit=$(git -C "$top" rev-parse --verify "${2:-HEAD}^{commit}") || fail "no commit ${2:-HEAD}"
unset DISPLAY # only the start stage has a display, its own
stages=${FRESH_STAGES:-start test}

# The work folder, resolved once and used by that path from then on: what lies in it is run as
# root, so nobody but root may be able to change it, or any folder on the way to it.
private_folder "${1:-$(mktemp -d /var/tmp/fresh-check.XXXXXX)}" || fail "$why"
work=$private
[ -z "$(ls -A "$work")" ] || fail "$work is not empty"
root=$work/root
figures=$work/figures.txt

# The root's apt sources, the host's (or FRESH_MIRROR's); left as it was on every way out.
debian_root_sources "$release" "${FRESH_MIRROR:-}" || fail "$why"
printf '%s\n' "${root_sources[@]}" >"$work/sources.list"
trap debian_root_leave EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# record STAGE SECONDS: a line of figures for a stage: its time, the packages installed in the
# root with their installed size, and the root's size on disk (with apt's cache of downloaded
# packages, and the build folders).
printf '%-14s %9s %9s %13s %10s %14s %10s\n' stage seconds packages "installed MB" "root MB" \
    "apt cache MB" "builds MB" >"$figures"
record() {
    local packages installed_kb root_mb cache_mb builds_mb=0
    packages=$(in_root dpkg-query -W -f='${db:Status-Abbrev}\n' | grep -c '^ii')
    installed_kb=$(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Installed-Size}\n' |
        awk '/^ii/ { sum += $2 } END { print sum }')
    root_mb=$(du -sxm "$root" | cut -f1)
    cache_mb=$(du -sxm "$root/var/cache/apt/archives" | cut -f1)
    compgen -G "$root$project/build*" >/dev/null &&
        builds_mb=$(du -sxmc "$root$project"/build* | tail -n 1 | cut -f1)
    printf '%-14s %9s %9s %13s %10s %14s %10s\n' "$1" "$2" "$packages" $((installed_kb / 1024)) \
        "$root_mb" "$cache_mb" "$builds_mb" | tee -a "$figures"
}

echo "fresh-check: building a minimal Debian $release $arch root in $root"
started=$(now)
make_options=(--arch="$arch")
[ "$source" = clone ] && make_options+=(--include=git)
# An i386 root runs under the personality of a 32-bit PC: uname -m says i686 there, not x86_64.
[ "$arch" = i386 ] && [ "$host_arch" = amd64 ] && root_personality=(setarch i686)
debian_root_make "$work/debootstrap.log" "${make_options[@]}"
debian_root_enter
record debootstrap "$(seconds_since "$started")"

started=$(now)
if [ "$source" = clone ]; then
    git clone --quiet --no-checkout "$top" "$root$project"
    git -C "$root$project" checkout --quiet --detach "$commit"
else
    # What a download of the release is: the commit's files in a folder of their own, without
    # .git, with the modes git's archive gives them (group-writable: its umask is 0002),
    # extracted by the root's own tar as its root user would.
    git -C "$top" archive --format=tar --prefix="${project##*/}/" -o "$root/tmp/source.tar" "$commit"
    in_root sh -c "umask 002 && tar -x -f /tmp/source.tar -C ${project%/*} && rm /tmp/source.tar"
    [ ! -e "$root$project/.git" ] || fail "the archive brought a .git into $root$project"
    [ -n "$(find "$root$project" -type f -perm -g+w -print -quit)" ] ||
        fail "no file of the archive in $root$project is group-writable, as a download's are"
    ! in_root sh -c 'command -v git' >/dev/null || fail "git is installed in the root"
fi
record "$source" "$(seconds_since "$started")"

# What each set of scripts/setup.sh would install here: packages, download and installed size.
for set in start test; do
    mapfile -t names < <(in_root "$project/scripts/setup.sh" --list "$set")
    # Packages of another architecture (NAME:ARCH) are sized from that architecture's package
    # lists, read here without adding it to dpkg's architectures (setup does that itself).
    archs=()
    for other in $(printf '%s\n' "${names[@]}" | sed -n 's/^[^:]*://p' | sort -u); do
        archs+=(-o "APT::Architectures::=$other")
    done
    if [ ${#archs[@]} -gt 0 ]; then
        archs=(-o "APT::Architectures::=$(in_root dpkg --print-architecture)" "${archs[@]}")
        in_root apt-get "${archs[@]}" update -qq
    fi
    mapfile -t inst < <(in_root apt-get "${archs[@]}" -s install --no-install-recommends "${names[@]}" |
        sed -n 's/^Inst \([^ ]*\) .*/\1/p')
    in_root apt-cache "${archs[@]}" show --no-all-versions "${inst[@]}" |
        awk -v set="$set" -v count="${#inst[@]}" '
            /^Size:/ { download += $2 } /^Installed-Size:/ { installed += $2 }
            END { printf "set %-5s: %d packages, %.0f MB to download, %.0f MB installed\n",
                  set, count, download / 1e6, installed / 1024 }' | tee -a "$figures"
done

# The start command in the root as the README prints it, where there is no display: start.sh runs
# the panel under xvfb-run -a, on a virtual screen of its own, whose display and key are read
# from the panel's environment to find its window from here.
# reserve_display: xvfb-run -a takes the first display number from 99 up with no lock file in
# the root's /tmp, but its X server listens on an abstract socket, which a chroot shares with the
# host and other roots: so the numbers below one that nothing uses now, picked at random from 500
# to 999, are marked as taken in the root's /tmp, and xvfb-run takes that one, not one the host's
# own programs or another root's may hold.
reserve_display() {
    local number tries index
    for ((tries = 0; tries < 100; tries++)); do
        number=$((500 + RANDOM % 500))
        grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix || [ -e "/tmp/.X$number-lock" ] || break
    done
    for ((index = 99; index < number; index++)); do printf '%10d\n' 1 >"$root/tmp/.X$index-lock"; done
    reserved=$number
}
unreserve_display() {
    local index
    for ((index = 99; index < reserved; index++)); do rm -f "$root/tmp/.X$index-lock"; done
}
# find_panel: sets panel to the pid of the root's botones, and display and xauthority to its
# screen's, once it runs.
find_panel() {
    local candidate environment
    for candidate in $(pgrep -x botones); do
        [ "$(readlink "/proc/$candidate/root" 2>/dev/null)" = "$root" ] || continue
        environment=$(tr '\0' '\n' <"/proc/$candidate/environ" 2>/dev/null) || continue
        display=$(sed -n 's/^DISPLAY=//p' <<<"$environment")
        xauthority=$root$(sed -n 's/^XAUTHORITY=//p' <<<"$environment")
        [ -n "$display" ] && panel=$candidate
    done
    return 0
}
window_shown() {
    DISPLAY=$display XAUTHORITY=$xauthority xdotool search --onlyvisible --name "^$caption\$" >/dev/null 2>&1
}
# start_once NAME: starts the panel, waits for its window and records the seconds that took;
# leaves it running as $panel, under xvfb-run (chroot, env, bash and start.sh each replace
# themselves with the next), whose output tee, $pid, writes to NAME.log and whose status the
# group before it writes to NAME.status once it has ended.
start_once() {
    local started
    reserve_display
    rm -f "$work/$1.status"
    started=$(now)
    {
        status=0
        "${root_personality[@]}" chroot "$root" "${root_login[@]}" bash -c "cd $project && exec scripts/start.sh botones" \
            </dev/null 2>&1 || status=$?
        echo "$status" >"$work/$1.status"
    } | tee "$work/$1.log" &
    pid=$! panel=
    until [ -n "$panel" ] && window_shown; do
        [ ! -e "$work/$1.status" ] || fail "$1: start.sh ended before its window showed (log: $work/$1.log)"
        [ -n "$panel" ] || find_panel
        sleep 0.02
    done
    seconds_since "$started" >"$work/$1.seconds"
    echo "fresh-check: $1: the window showed on display $display after $(cat "$work/$1.seconds") s"
}
# stop NAME: ends the panel as a user's kill would (it zeroes the port and ends with SIGTERM,
# which xvfb-run passes on as its status), waits for the whole of its output and for its window
# to go.
stop() {
    local status tries
    kill "$panel"
    wait "$pid" || true
    status=$(cat "$work/$1.status")
    unreserve_display
    [ "$status" -eq 143 ] || fail "the panel ended with status $status, not 143 (SIGTERM)"
    for ((tries = 0; tries < 250; tries++)); do
        window_shown || return 0
        sleep 0.02
    done
    fail "the window stayed after the panel ended"
}

if [[ " $stages " == *" start "* ]]; then
    echo "fresh-check: scripts/start.sh botones, with no display"
    start_once start
    sleep 3 # lets the window finish painting
    DISPLAY=$display XAUTHORITY=$xauthority import -window root "$work/start.png"
    stop start
    record start "$(cat "$work/start.seconds")"
    start_once second-start
    stop second-start
    record second-start "$(cat "$work/second-start.seconds")"
    [ -s "$work/second-start.log" ] && echo "fresh-check: the second start printed:" &&
        cat "$work/second-start.log"
    echo "fresh-check: screenshot of the first start: $work/start.png"
fi

if [[ " $stages " == *" test "* ]]; then
    echo "fresh-check: scripts/test.sh (log: $work/test.log)"
    started=$(now)
    status=0
    in_root CI=true bash -c "cd $project && scripts/test.sh" </dev/null >"$work/test.log" 2>&1 ||
        status=$?
    record test "$(seconds_since "$started")"
    echo "fresh-check: scripts/test.sh ended with status $status: $(tail -n 1 "$work/test.log")" |
        tee -a "$figures"
fi

echo "fresh-check: figures in $figures"
cat "$figures"
