#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the PNG sizes of the programs' icons from their SVG pictures in packaging/icons, for the
# hicolor theme and for the windows. Run it after changing a picture and commit what it writes.
# Needs rsvg-convert (package librsvg2-bin).
set -euo pipefail
icons=$(cd "$(dirname "$0")/../packaging/icons" && pwd)
sizes=(16 22 24 32 48 64 128 256)
for picture in "$icons"/*.svg; do
    name=$(basename "$picture" .svg)
    for size in "${sizes[@]}"; do
        mkdir -p "$icons/$size"
        rsvg-convert --width "$size" --height "$size" --output "$icons/$size/$name.png" "$picture"
    done
done
