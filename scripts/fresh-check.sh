#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A newcomer's path on a fresh Debian 12 or 13: builds a minimal root file system with debootstrap
# (git and nothing else added), clones this repository into it and runs the README's two commands
# there as root: scripts/start.sh botones under xvfb-run until its window shows (a screenshot is
# taken), the same again with nothing left to do, then scripts/test.sh. Prints the time and size
# of each stage, and what the two package sets of scripts/setup.sh come to on that fresh system.
# Not part of the test run. Needs root, an archive of Debian in the host's apt sources and
# about 10 GB.
#
# Usage: scripts/fresh-check.sh [--release 12|13] [WORK_DIR [COMMIT]]
#   --release the Debian release of the root: 12 (bookworm, the default) or 13 (trixie)
#   WORK_DIR  a new or empty folder for the root, the logs and the screenshot (a new folder
#             under /var/tmp when none is named); it is kept: remove it with
#             rm -rf --one-file-system WORK_DIR. An existing one must be root's, writable by
#             root alone, in folders that no other user can change; a missing one is made with
#             mode 0700 in a parent that exists.
#   COMMIT    what is cloned, committed (HEAD when none is named)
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

# The start command, run by xvfb-run: the first start until the window shows, a screenshot, the
# second start with nothing to do. Called as: fresh-check.sh --in-x ROOT WORK
if [ "${1:-}" = --in-x ]; then
    root=$2 work=$3
    install -m 600 "$XAUTHORITY" "$root/tmp/xauthority"

    window_shown() { xdotool search --onlyvisible --name "^$caption\$" >/dev/null 2>&1; }
    # start_once NAME: starts the panel, waits for its window and records the seconds that took;
    # leaves the program running as $pid: chroot, env, bash and start.sh each replace themselves
    # with the next, so that the number is the panel's once its window shows.
    start_once() {
        local started
        started=$(now)
        chroot "$root" "${root_login[@]}" DISPLAY="$DISPLAY" XAUTHORITY=/tmp/xauthority bash -c "cd $project && exec scripts/start.sh botones" > >(tee "$work/$1.log") 2>&1 &
        pid=$!
        until window_shown; do
            kill -0 "$pid" 2>/dev/null || fail "$1: start.sh ended before its window showed (log: $work/$1.log)"
            sleep 0.02
        done
        seconds_since "$started" >"$work/$1.seconds"
    }
    # stop: ends the panel as a user's kill would (it zeroes the port and ends with SIGTERM), and
    # waits for its window to go.
    stop() {
        local status=0 tries
        kill "$pid"
        wait "$pid" || status=$?
        [ "$status" -eq 143 ] || fail "the panel ended with status $status, not 143 (SIGTERM)"
        for ((tries = 0; tries < 250; tries++)); do
            window_shown || return 0
            sleep 0.02
        done
        fail "the window stayed after the panel ended"
    }

    start_once start
    sleep 3 # lets the window finish painting
    import -window root "$work/start.png"
    stop
    start_once second-start
    stop
    exit 0
fi

release=12
if [ "${1:-}" = --release ]; then
    release=${2:-}
    shift 2 || fail "--release needs 12 or 13"
fi
[ "$(id -u)" -eq 0 ] || fail "run this as root: it builds a root file system and enters it with chroot"
for tool in debootstrap git xvfb-run xdotool import; do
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

echo "fresh-check: building a minimal Debian $release root in $root"
started=$(now)
debian_root_make "$work/debootstrap.log"
debian_root_enter
record debootstrap "$(seconds_since "$started")"

started=$(now)
git clone --quiet --no-checkout "$top" "$root$project"
git -C "$root$project" checkout --quiet --detach "$commit"
record clone "$(seconds_since "$started")"

# What each set of scripts/setup.sh would install here: packages, download and installed size.
for set in start test; do
    mapfile -t names < <(in_root "$project/scripts/setup.sh" --list "$set")
    # Packages of another architecture (NAME:ARCH) are sized from that architecture's package
    # lists, read here without adding it to dpkg's architectures (setup does that itself).
    archs=()
    for arch in $(printf '%s\n' "${names[@]}" | sed -n 's/^[^:]*://p' | sort -u); do
        archs+=(-o "APT::Architectures::=$arch")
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

if [[ " $stages " == *" start "* ]]; then
    echo "fresh-check: scripts/start.sh botones under xvfb-run"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$top/scripts/fresh-check.sh" --in-x "$root" "$work" &
    wait $! || fail "the start stage failed (logs: $work/start.log, $work/second-start.log)"
    record start "$(cat "$work/start.seconds")"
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
