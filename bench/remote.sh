#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the link to a port on another machine costs, side by side with the same panel on a local
# simulated port: the port's file is the same machine's, served through ssh by an OpenSSH server
# on 127.0.0.1 (the tests' own, scripts/lib/sshd.sh), so the figures are the link's cost without a
# network's. botones' share of a core while idle (and the link's processes'), efecto's steps per
# second at slider 0 (bench_efecto), and the time from a keystroke in datos to the register.
# Usage: bench/remote.sh [BUILD_DIR [SECONDS [KEYSTROKES]]]   (build, 10, 100)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-10} keystrokes=${3:-100}
source "$top/scripts/lib.sh"
work=$(mktemp -d)
trap 'sshd_stop; rm -rf "$work"' EXIT
cd "$build" && sshd_start "$build/bin" || exit 1
link=ssh:remote:

echo "== botones while idle, $seconds s"
for prefix in "" "$link"; do "$top/bench/idle_cpu.sh" "$build/bin/botones" "$seconds" "$prefix"; done

echo "== efecto at slider 0"
head -c 65536 /dev/zero >"$work/io-space"
for device in "sim:$work/io-space" "${link}sim:$work/io-space"; do
    echo "$device:"
    QT_QPA_PLATFORM=offscreen "$build/bin/bench_efecto" --device="$device" \
        --benchmark_filter=BM_StepsAtSliderZero 2>&1 | grep StepsAtSliderZero |
        sed 's/\x1b\[[0-9;]*m//g'
done

echo "== datos, keystroke to register"
for prefix in "" "$link"; do "$top/bench/keystroke_latency.sh" "$build/bin/datos" "$keystrokes" "$prefix"; done
