#!/usr/bin/env bash
# Sets up, builds and starts one panel on the simulated port.
# Usage: scripts/start.sh [botones|datos|efecto]  (botones when none is named)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-botones}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$top/build" >/dev/null
export INPOUT32_DEVICE=${INPOUT32_DEVICE:-sim}
exec "$top/build/bin/$program"
