#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window search of the end-to-end tests while another program makes and destroys windows
# (CHURN_WINDOWS): a window that vanishes while the search walks the tree of windows does not end
# the search, and the steady window is found every time.
# Usage: find_window.sh CHURN_WINDOWS
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
churn_windows=$1

start_xvfb
coproc churn { exec "$churn_windows" "Ventana fija"; }
e2e_pids+=("$churn_PID")
read -r -t "$e2e_patience" steady <&"${churn[0]}" || fail "churn_windows did not show its window"

# A bare search meets a vanishing window now and then; how often shows that the stress is real.
bare_failures=0
for ((n = 0; n < 40; n++)); do
    xdotool search --onlyvisible --name '^Ventana fija$' >/dev/null 2>&1 ||
        bare_failures=$((bare_failures + 1))
done
echo "a bare search failed $bare_failures times in 40 while windows came and went"

found=()
for ((n = 0; n < 40; n++)); do
    find_window "Ventana fija"
    found+=("$window")
done
context="found: ${found[*]}"
check "every one of 40 searches found the steady window $steady" \
    eval '[ -z "$(printf "%s\n" "${found[@]}" | grep -vx "$steady")" ]'
context=""
check "a caption that no window has is not found, and the search does not fail" \
    eval '[ -z "$(windows_named "Ninguna ventana")" ]'
checks_done
