#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configures and builds into a folder. Usage: build.sh BUILD_DIR [CMAKE_OPTION...]
set -euo pipefail
build=$1
shift
cmake -S "$(dirname "$0")/.." -B "$build" -DPANEL_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
