#!/usr/bin/env bash
# Draws packaging/windows/installer.bmp, the picture beside the installer's welcome and finish
# pages: the page's photograph (ui/horse-fair-garda.jpg) under the dark veil the page lays over
# it, with the app icon above the lake. 164 x 314 pixels, the size those pages show, as the
# 24-bit BMP that NSIS takes. The result is committed; run this again only to change it.
#
# Needs ImageMagick (Debian: apt-get install imagemagick).
set -euo pipefail
cd "$(dirname "$0")/.."

if command -v magick >/dev/null 2>&1; then im=(magick); else im=(convert); fi

"${im[@]}" ui/horse-fair-garda.jpg -resize x314^ -gravity center -crop 164x314+0+0 +repage \
  -fill black -colorize 38% \
  \( packaging/linux/icons/hicolor/256x256/apps/com.tarnel.saydeck.png -resize 112x112 \) \
  -gravity north -geometry +0+56 -composite \
  -alpha off -type TrueColor BMP3:packaging/windows/installer.bmp
