#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The three panels through the real accessibility bus, as a screen reader sees them: a session
# bus of the test's own, the AT-SPI bus and registry (at-spi2-core) on it, each program on Xvfb,
# and tests/e2e/accessibility.py walking its tree (the table of controls is there), run by
# Debian's own Python, which has python3-pyatspi.
# Usage: accessibility.sh PROGRAM...
source "$(dirname "$0")/../../scripts/lib.sh"
source "$(dirname "$0")/../support/panel.sh"
in_accessibility_session "$0" "$@"
e2e_session
here=$(dirname "$0")

start_xvfb
start_accessibility

for program in "$@"; do
    name=$(basename "$program")
    start_panel "$program" "$(caption_of "$name")"
    context="$name through AT-SPI"
    timeout 120 /usr/bin/python3 "$here/accessibility.py" "$name" "$sim" | tee "$e2e_work/result" ||
        fail "$name: the accessible tree is not as designed"
    counted passed "$(grep -c '^ok ' "$e2e_work/result")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
done
checks_done
