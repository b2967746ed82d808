#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The share of one core that a panel takes while nobody touches it, under Xvfb on a simulated
# port. With DEVICE_PREFIX (such as ssh:remote:, see bench/remote.sh) the port is that prefix
# followed by sim:FILE, and the share of the link's processes is reported too: the panel's ssh,
# the server's sshd processes for that connection and parport serve.
# Usage: bench/idle_cpu.sh PROGRAM [SECONDS [DEVICE_PREFIX]]
set -euo pipefail
program=$1 seconds=${2:-10} prefix=${3:-}
work=$(mktemp -d)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
pids=()
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" INPOUT32_DEVICE="${prefix}sim:$work/io-space"
"$program" &
pid=$!
pids+=("$pid")
# Through a link, until its server runs (the login may take a while).
for ((tries = 0; tries < 600; tries++)); do
    [ -z "$prefix" ] || pgrep -xf -- "parport serve sim:$work/io-space" >/dev/null && break
    sleep 0.1
done
sleep 2   # let it start and settle

# The link's processes: the panel's ssh, parport serve, and the sshd processes above it up to
# the server's listener (started with -D).
link=()
if [ -n "$prefix" ]; then
    link+=($(pgrep -P "$pid" -x ssh || true))
    serve=$(pgrep -xf -- "parport serve sim:$work/io-space" || true)
    while [ -n "$serve" ] && [ "$serve" != 1 ]; do
        case $(tr '\0' ' ' <"/proc/$serve/cmdline") in *" -D "*) break ;; esac
        link+=("$serve")
        serve=$(awk '{print $4}' "/proc/$serve/stat")
    done
fi
ticks() { local p total=0; for p in "$@"; do total=$((total + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo "$total"; }
hz=$(getconf CLK_TCK)
before=$(ticks "$pid") link_before=$(ticks "${link[@]}") start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks "$pid") link_after=$(ticks "${link[@]}") end=$(date +%s.%N)
share() { awk -v t="$1" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN { printf "%.2f%%", 100 * t / hz / (e - s) }'; }
echo "$(basename "$program") idle on ${prefix}sim: $(share $((after - before))) of one core over" \
    "$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }') s"
[ ${#link[@]} -eq 0 ] ||
    echo "  the link's ${#link[@]} processes (ssh, sshd, parport serve): $(share $((link_after - link_before)))," \
        "in all $(share $((after - before + link_after - link_before)))"
