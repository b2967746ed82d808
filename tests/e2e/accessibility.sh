#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The three panels through the real accessibility bus, as a screen reader sees them: a session
# bus of the test's own, the AT-SPI bus and registry (at-spi2-core) on it, each program on Xvfb,
# and tests/e2e/accessibility.py walking its tree (the table of controls is there), run by
# Debian's own Python, which has python3-pyatspi.
# Usage: accessibility.sh PROGRAM...
if [ -z "${ACCESSIBILITY_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "skipped: no dbus-run-session (dbus)"; exit 77; }
    /usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: no python3-pyatspi"; exit 77; }
    ACCESSIBILITY_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
here=$(dirname "$0")

launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "no $launcher (at-spi2-core)"
start_xvfb
"$launcher" --launch-immediately &
e2e_pids+=($!)
# Qt speaks to the bus whether or not a desktop setting asks for a screen reader.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANG=C LANGUAGE=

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
