#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes a picture of each built program's window as it opens, on a simulated port under Xvfb, into
# docs/PROGRAM.png for the README, and of its English window into docs/PROGRAM-en.png. Usage: scripts/screenshots.sh [BUILD_DIR]  (build when none is
# given; build it first with scripts/build.sh). Needs xvfb, xdotool and imagemagick.
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
source "$top/scripts/lib.sh"
e2e_session
unset LD_LIBRARY_PATH

# The pictures of the window, taken until two in a row are the same: it has finished painting.
settled_picture() {
    local last="$e2e_work/last.png" next="$e2e_work/next.png"
    import -window "$1" -strip "$last"
    for ((tries = 0; tries < 50; tries++)); do
        sleep 0.2
        import -window "$1" -strip "$next"
        if cmp -s "$last" "$next"; then
            mv "$next" "$2"
            return
        fi
        mv "$next" "$last"
    done
    fail "the window of $program kept changing"
}

start_xvfb
mkdir -p "$top/docs"
taken=0
# The programs with a menu entry; its Name (Name[en] in English) is the caption of the window.
for language in es en; do
    key=Name suffix=""
    export LANGUAGE="" LANG=C
    if [ "$language" = en ]; then
        key='Name\[en\]' suffix=-en LANG=en_US.UTF-8
    fi
    for entry in "$top"/packaging/desktop/*.desktop; do
        program=$(basename "$entry" .desktop)
        [ -x "$build/bin/$program" ] || continue
        head -c 65536 /dev/zero >"$sim"
        "$build/bin/$program" &
        pid=$!
        e2e_pids+=("$pid")
        find_window "$(sed -n "s/^$key=//p" "$entry" | head -n 1)"
        wait_until "$program to zero the port" register_is 888 0
        settled_picture "$window" "$top/docs/$program$suffix.png"
        kill "$pid"
        wait "$pid" 2>/dev/null || true
        echo "docs/$program$suffix.png"
        taken=$((taken + 1))
    done
done
[ "$taken" -gt 0 ] || fail "no program is built in $build"
