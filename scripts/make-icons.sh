#!/bin/bash
# Renders the menu icon's PNG sizes from the hand-drawn SVGs in resources/icons (the
# 16-pixel size from its own simpler drawing). Run after editing an SVG and commit the
# PNGs it writes; the build uses the committed files. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 16 32 48 64 128 256; do
  src=lumivane.svg
  [ "$size" -gt 16 ] || src=lumivane-16.svg
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$src" -o "hicolor/${size}x${size}/apps/lumivane.png"
done
