#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The language a panel opens in, chosen from the environment as a user sets it: its caption under
# each setting (the window tests check every text; this checks what the system hands the program).
# Usage: language.sh BOTONES
source "$(dirname "$0")/../../scripts/lib.sh"
e2e_session
program=$1
english="Parallel Port Control: Buttons"
spanish=$(caption_of botones)

start_xvfb
# opens_in CAPTION VARIABLE=VALUE...: botones, started with only those language settings, opens
# with CAPTION.
opens_in() {
    local caption=$1
    shift
    context="$*"
    # The shell's own word that it has no such locale goes with the program's lines.
    (unset LANGUAGE LC_ALL LC_MESSAGES LANG && export "$@" && exec "$program") \
        2>"$e2e_work/stderr" &
    context_file=$e2e_work/stderr
    pid=$!
    e2e_pids+=("$pid")
    find_window "$caption"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    check "$* opens in ${caption%%:*}" true
}
opens_in "$english" LANG=en_US.UTF-8
opens_in "$spanish" LANG=es_ES.UTF-8
opens_in "$spanish" LANG=C
opens_in "$spanish" LANG=fr_FR.UTF-8
opens_in "$english" LANG=es_ES.UTF-8 LC_MESSAGES=en_GB.UTF-8
opens_in "$english" LANG=C LANGUAGE=fr:en
opens_in "$spanish" LANG=en_US.UTF-8 LC_ALL=es_ES.UTF-8
checks_done
