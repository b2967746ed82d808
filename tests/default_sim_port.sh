#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# INPOUT32_DEVICE=sim without a runtime folder (root, cron, ssh without a session): another user
# who makes the folders of the old shared fallback (/tmp/inpout32-UID) first cannot take the
# simulated port away; the default file lies in the user's own home, and a folder there that is
# not the user's own is still refused; root given a user's runtime folder passes it over. Needs
# root, to play two users; skipped (77) otherwise.
# Usage: default_sim_port.sh PARPORT
set -u
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root to play two users"; exit 77; }
victim=4242 squatter=12345
work=$(mktemp -d)
chmod 0755 "$work"
# The users run a copy of the tool and its port library, laid out as built: the build folder may
# lie where they cannot reach it (a checkout under /root, mode 0700).
mkdir -p "$work/bin" "$work/lib"
cp "$1" "$work/bin/"
cp -r "$(dirname "$1")/../lib/puerto-paralelo" "$work/lib/"
chmod -R a+rX "$work/bin" "$work/lib"
parport=$work/bin/$(basename "$1")
squatted=/tmp/inpout32-$victim
trap 'rm -rf "$work" "$squatted"' EXIT
rm -rf "$squatted"
source "$(dirname "$0")/../scripts/lib.sh"

# as UID COMMAND...: runs COMMAND as that user, without a session's runtime folder.
as() {
    local uid=$1
    shift
    setpriv --reuid="$uid" --regid="$uid" --clear-groups \
        env -u XDG_RUNTIME_DIR -u XDG_STATE_HOME HOME="$work/home-$uid" "$@"
}
fails() { ! "$@" 2>/dev/null; }
mode_owner() { stat -c '%a %u' "$1"; }

for uid in $victim $squatter; do
    mkdir -m 0700 "$work/home-$uid" && chown "$uid:$uid" "$work/home-$uid"
done
# The squatter makes every folder it can where the victim's default file could be.
as $squatter mkdir -m 0700 "$squatted"
check "the squatter cannot reach into the victim's home" \
    fails as $squatter mkdir -p "$work/home-$victim/.local/state/inpout32"

export INPOUT32_DEVICE=sim
check "the victim writes the default simulated port" as $victim "$parport" write 888 5
check "and reads it back" test "$(as $victim "$parport" read 888 2>&1)" = 5
space=$work/home-$victim/.local/state/inpout32/io-space
check "in ~/.local/state/inpout32/io-space, a private folder of the victim's" \
    test "$(mode_owner "$(dirname "$space")") $(mode_owner "$space")" = "700 $victim 600 $victim"
check "with ~/.local and ~/.local/state made private" \
    test "$(mode_owner "$work/home-$victim/.local") $(mode_owner "$work/home-$victim/.local/state")" = \
    "700 $victim 700 $victim"
state=$work/home-$victim/state
check "in \$XDG_STATE_HOME/inpout32 when it is set" \
    as $victim env XDG_STATE_HOME="$state" "$parport" write 888 6
check "made there" test "$(od -An -tu1 -j 888 -N1 "$state/inpout32/io-space" | tr -d ' ')" = 6
check "the runtime folder is still the first choice" test "$(as $victim env \
    XDG_RUNTIME_DIR="$state" XDG_STATE_HOME=/nonexistent "$parport" read 888 2>&1)" = 6

# Root with a user's runtime folder in its environment (as `su` without `-` leaves it): the folder
# is not root's, so root's port lies in root's own state folder and nothing of root's goes into
# the user's folder.
userrun=$work/run-$victim
mkdir -m 0700 "$userrun" "$work/home-root" && chown "$victim:$victim" "$userrun"
said=$(env -u XDG_STATE_HOME XDG_RUNTIME_DIR="$userrun" HOME="$work/home-root" "$parport" write 888 9 2>&1)
check "root passes over a user's runtime folder" test ! -e "$userrun/inpout32"
check "for its own state folder" \
    test "$(od -An -tu1 -j 888 -N1 "$work/home-root/.local/state/inpout32/io-space" | tr -d ' ')" = 9
check "and says so" grep -q "XDG_RUNTIME_DIR=$userrun is not a runtime folder of yours" <<<"$said"

# A folder in that place that is not the user's own is still refused.
rm -rf "$(dirname "$space")"
mkdir -m 0700 "$(dirname "$space")" && chown $squatter "$(dirname "$space")"
said=$(as $victim "$parport" read 888 2>&1)
check "a folder of another user's there is refused" \
    grep -q "refusing the folder $(dirname "$space") for the simulated port: it is not a private folder of yours" <<<"$said"

checks_done
