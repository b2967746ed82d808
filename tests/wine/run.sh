#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program under Wine for the tests, never for longer than WINE_TIMEOUT seconds
# (60 by default), with Wine's own messages off, no dialog that could wait for a click (no offer
# to install Mono or Gecko, no crash dialog) and Qt's messages on standard error. The Wine prefix
# is WINEPREFIX, by default wine-prefix in the current build folder; it is created at its first
# use and then reused.
#   run.sh PROGRAM.exe [ARGUMENT...]
#   run.sh --init    creates the prefix when it is missing
#   run.sh --stop    ends every program of the prefix
set -euo pipefail
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEQT_FORCE_STDERR_LOGGING=1
export WINEPREFIX=${WINEPREFIX:-$PWD/wine-prefix}
# The programs' windows follow the user's language, which Wine takes from the locale: Spanish, the
# captions the tests look for (scripts/setup.sh generates es_ES.UTF-8).
export LC_ALL=es_ES.UTF-8 LANGUAGE=
# Debian keeps the 64-bit loader out of PATH.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

if [ "${1:-}" = --stop ]; then
    "$wineserver" -k 2>/dev/null || true
    exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    # One creator at a time; the others wait for it (its first start takes some 15 s).
    mkdir -p "$WINEPREFIX"
    exec 9>"$WINEPREFIX.lock"
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 120 "$wine" wineboot --init >/dev/null 2>&1 || {
            echo "run.sh: could not create the Wine prefix $WINEPREFIX" >&2
            exit 1
        }
        # A program that crashes ends at once instead of waiting in Wine's crash dialog.
        timeout 60 "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD \
            /d 0 /f >/dev/null 2>&1
        timeout 60 "$wineserver" -w
    fi
    exec 9>&-
fi
[ "${1:-}" = --init ] && exit 0
exec timeout -k 5 "${WINE_TIMEOUT:-60}" "$wine" "$@"
