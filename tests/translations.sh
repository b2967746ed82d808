#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every translation is whole and up to date: lupdate, run over the windows' sources into a copy of
# each panel/i18n/*.ts, finds no text that is new or gone, and no entry is left unfinished.
# Usage: translations.sh SOURCE_DIR LUPDATE
set -u
source "$(dirname "$0")/../scripts/lib.sh"
top=$1 lupdate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
files=("$top"/panel/i18n/*.ts)
[ ${#files[@]} -gt 0 ] || fail "no translation in $top/panel/i18n"
for ts in "${files[@]}"; do
    name=$(basename "$ts")
    cp "$ts" "$work/$name"
    # As a translator refreshes it (docs/languages.md), from the sources as they are now.
    (cd "$top" && "$lupdate" -I . -locations none panel botones datos efecto \
        -ts "$work/$name") >"$work/lupdate.log" 2>&1
    context_file=$work/lupdate.log
    check "$name: lupdate ran" grep -q "Found" "$work/lupdate.log"
    context_file=""
    context="run lupdate as docs/languages.md says"
    check "$name: no text new to it" grep -q "(0 new and" "$work/lupdate.log"
    check "$name: no text gone from the sources" \
        bash -c "! grep -q 'type=\"\\(vanished\\|obsolete\\)\"' '$work/$name'"
    context="translate each entry marked unfinished"
    check "$name: no unfinished entry" bash -c "! grep -q 'type=\"unfinished\"' '$work/$name'"
    context=""
done
checks_done
