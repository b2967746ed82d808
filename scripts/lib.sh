# SPDX-License-Identifier: MIT
# The shell helpers that the scripts and the tests source; each defines functions and variables
# only, until one of them is called. Sections: failures and counted checks; the simulated port's
# register; the three windows as the programs describe them; a private X session that starts
# panels on a simulated port (e2e_session); the host's archives and private folders.

# --- Failures and counted checks --------------------------------------------------------------
# A failure says what failed and then what the test or script last saw, from three places it may
# set beforehand, so that nothing needs to redefine fail or check:
#   context        a line (set after each run of the program under test, say);
#   context_file   a file whose lines follow, indented (what the program said on stderr);
#   on_failure     functions run on failure, for what must be looked at then (the screen).
# fail_label is the word fail starts its line with: FAIL in tests, the script's name in scripts.
fail_label=FAIL context="" context_file="" on_failure=()
passed=0 failed=0

# failure_context: prints the context above, on standard output.
failure_context() {
    local hook
    if [ -n "$context_file" ] && [ -s "$context_file" ]; then sed 's/^/    /' "$context_file"; fi
    for hook in "${on_failure[@]}"; do "$hook"; done
}

# fail WHAT...: prints "$fail_label: WHAT" and the context on standard error, and exits 1.
fail() {
    {
        echo "$fail_label: $*${context:+ ($context)}"
        failure_context
    } >&2
    exit 1
}

# check WHAT COMMAND...: runs COMMAND and counts it; prints "ok WHAT", or "FAIL WHAT: context"
# followed by the rest of the context.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok $what"
        passed=$((passed + 1))
    else
        echo "FAIL $what${context:+: $context}"
        failure_context
        failed=$((failed + 1))
    fi
}

# checks_done: prints "N passed, M failed"; its status is 0 when checks ran and none failed.
checks_done() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}

# --- The simulated port -------------------------------------------------------------------------
# register ADDRESS: the byte at ADDRESS of the simulated I/O space $sim, in decimal.
register() { od -An -tu1 -j "$1" -N1 "$sim" | tr -d ' \n'; }

register_is() { [ "$(register "$1")" = "$2" ]; }

# set_register ADDRESS VALUE: writes the register as another program would.
set_register() {
    printf "\\$(printf '%03o' "$2")" | dd of="$sim" bs=1 seek="$1" conv=notrunc status=none
}

# --- The three windows ------------------------------------------------------------------------
# As the programs describe them, for every script that drives them (the end-to-end tests here and
# under tests/wine, scripts/soak.sh, bench/startup.sh): captions, the client area in pixels
# (designed in twips, 15 to the pixel), where the lamps are and their lit colour.
blue="0,0,255" red="255,0,0" white="255,255,255"

# caption_of NAME: the window's caption.
caption_of() {
    case $1 in
        botones) echo "Control Del Puerto Paralelo: Botones" ;;
        datos) echo "Control del puerto paraleo: Datos" ;;
        efecto) echo "Control del puerto paralelo: Efecto" ;;
        *) echo "unknown program $1" >&2; return 1 ;;
    esac
}

# client_width_of NAME, client_height_of NAME: the client area (below any menu bar), in pixels.
client_width_of() {
    case $1 in botones) echo 498 ;; datos) echo 302 ;; efecto) echo 463 ;; esac
}
client_height_of() {
    case $1 in botones) echo 219 ;; datos) echo 371 ;; efecto) echo 413 ;; esac
}

# lamp_of NAME N: "X Y" of lamp N's centre within the client area.
lamp_of() {
    case $1 in
        botones) echo $((84 + 48 * $2)) 116 ;;
        datos) echo $((232 - 24 * $2)) 232 ;;
        efecto) echo 80 $((264 - 24 * $2)) ;;
    esac
}

# lit_of NAME: the colour of a lit lamp.
lit_of() {
    case $1 in datos) echo "$red" ;; *) echo "$blue" ;; esac
}

# twips_to_pixels TWIPS: rounded to the nearest pixel.
twips_to_pixels() { echo $((($1 + 7) / 15)); }

# --- A private X session --------------------------------------------------------------------------
# e2e_session: the set-up of a script that starts panels as a user would: strict mode, a scratch
# folder $e2e_work removed at exit with the processes in e2e_pids, the patience of its waits, and
# the simulated port file $sim that the programs use.
e2e_session() {
    set -euo pipefail
    e2e_work=$(mktemp -d)
    e2e_pids=()
    trap e2e_cleanup EXIT
    # How long a wait for something that should happen goes on before the test gives up, in
    # seconds. Only a failing test waits that long: a generous bound keeps a slow or busy machine
    # (sanitizers, Wine, tests in parallel) from failing a test that works.
    e2e_patience=${E2E_PATIENCE:-60}
    sim="$e2e_work/io-space"
    export INPOUT32_DEVICE="sim:$sim"
    unset QT_QPA_PLATFORM
}

e2e_cleanup() {
    local pid
    # Only processes that are still children of this script: the number of one that has ended
    # may by now belong to a process of another test.
    for pid in "${e2e_pids[@]}"; do
        if [ "$(cut -d' ' -f4 "/proc/$pid/stat" 2>/dev/null)" = "$$" ]; then
            kill "$pid" 2>/dev/null || true
        fi
    done
    wait 2>/dev/null || true
    rm -rf "$e2e_work"
}

# Starts Xvfb on a free display and exports DISPLAY. -noreset: a server that resets once its last
# client has gone refuses, for a moment, the program a test starts right after another.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
        3>"$e2e_work/display" 2>/dev/null &
    e2e_pids+=($!)
    wait_until "the X server to start" test -s "$e2e_work/display"
    export DISPLAY=":$(cat "$e2e_work/display")"
}

# start_panel PROGRAM CAPTION: starts PROGRAM on a fresh simulated port whose register holds a
# value left over from before, waits for its window and for its load step to clear the register.
# Sets pid, and window with its place and size (find_window).
start_panel() {
    head -c 65536 /dev/zero >"$sim"
    set_register 888 170
    "$1" &
    pid=$!
    e2e_pids+=("$pid")
    find_window "$2"
    wait_until "the load step to zero the port" register_is 888 0
}

# wait_until WHAT COMMAND...: polls COMMAND until it succeeds, for up to e2e_patience seconds of
# the clock (however long each try takes).
wait_until() {
    local what=$1
    shift
    local end=$((SECONDS + e2e_patience))
    while :; do
        if "$@"; then return 0; fi
        ((SECONDS < end)) || break
        sleep 0.05
    done
    fail "timed out waiting for $what"
}

# pixel X Y: the colour of the screen at X, Y as "R,G,B".
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }

# lamps_show VALUE LIT: waits until the lamps whose bits are set in VALUE show LIT, then checks
# that the others are white; lamp_x N and lamp_y place lamp N on the screen.
lamps_show() {
    local n
    for n in 0 1 2 3 4 5 6 7; do
        if (($1 >> n & 1)); then
            wait_until "lamp $n to turn $2" pixel_is "$(lamp_x "$n")" "$lamp_y" "$2"
        fi
    done
    for n in 0 1 2 3 4 5 6 7; do
        if ! (($1 >> n & 1)) && ! pixel_is "$(lamp_x "$n")" "$lamp_y" "$white"; then
            fail "lamp $n is $(pixel "$(lamp_x "$n")" "$lamp_y")"
        fi
    done
}

# windows_named CAPTION: the ids of the visible windows with that caption, one a line; none when
# there are none. The search walks the X server's tree of windows, and a window that another
# program destroys during the walk ends the search with an X error (BadWindow): such a search
# counts as finding nothing, and a caller that waits asks again.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }

# first_window_named CAPTION: sets window to the first visible window with that caption; returns 1
# when there is none.
first_window_named() { window=$(windows_named "$1" | head -n 1) && [ -n "$window" ]; }

# find_window CAPTION: waits for the visible window with that caption; sets window to its id and
# win_x, win_y, win_width, win_height to its place and size.
find_window() {
    window=""
    wait_until "a window \"$1\" to appear" first_window_named "$1"
    eval "$(xdotool getwindowgeometry --shell "$window" |
        sed -n 's/^\(X\|Y\|WIDTH\|HEIGHT\)=/win_\L\1=/p')"
}

# process_gone PID
process_gone() { ! kill -0 "$1" 2>/dev/null; }

# --- The host -----------------------------------------------------------------------------------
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
    if [ ! -e "$path" ] && [ ! -L "$path" ] && ! why=$(mkdir -m 0700 -- "$path" 2>&1); then
        why="cannot make the folder $path: ${why#mkdir: }"
        return 1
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

# --- A Debian root ------------------------------------------------------------------------------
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

# debian_root_make LOG: makes the root with debootstrap (git added), from root_mirror, with
# root_sources as its apt sources; no service starts in it while packages are installed.
debian_root_make() {
    debootstrap --variant=minbase --include=git "$root_codename" "$root" "$root_mirror" >"$1" 2>&1 &
    wait $! || fail "debootstrap failed (log: $1)"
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
# and the X display, if there is one. It runs in the background, so that a signal to the script
# is handled at once (bash handles it only once a command in the foreground has ended).
in_root() {
    chroot "$root" "${root_login[@]}" ${DISPLAY:+DISPLAY="$DISPLAY" XAUTHORITY=/tmp/xauthority} "$@" &
    wait $!
}
root_login=(/usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    TERM="${TERM:-dumb}")
