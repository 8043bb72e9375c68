#!/usr/bin/env bash
# Draws the app icon (a yellow chat bubble on a dark rounded tile) with ImageMagick, in the
# hicolor sizes for Linux and as a multi-size .ico for Windows. The results are committed;
# run this again only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/.."

out=packaging
master=$(mktemp --suffix=.png)
trap 'rm -f "$master"' EXIT

convert -size 256x256 xc:none \
  -fill '#141412' -draw 'roundrectangle 8,8 247,247 52,52' \
  -fill '#f5d000' -draw 'roundrectangle 40,56 216,168 34,34' \
  -draw 'polygon 76,158 70,214 128,160' \
  -fill '#141412' -draw 'circle 88,112 88,128' -draw 'circle 128,112 128,128' \
  -draw 'circle 168,112 168,128' \
  -define png:color-type=6 "$master"

for size in 16 24 32 48 64 128 256; do
  dir="$out/linux/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  convert "$master" -resize "${size}x${size}" -define png:color-type=6 \
    "$dir/com.tarnel.saydeck.png"
done

# 32 bits per pixel in every size; the 256 image is stored as PNG inside the .ico.
convert "$master" -define icon:auto-resize=256,64,48,32,24,16 -depth 8 \
  "$out/windows/saydeck.ico"
