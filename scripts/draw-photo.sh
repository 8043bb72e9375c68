#!/usr/bin/env bash
# Draws ui/horse-fair-garda.jpg, the page's background: a lake under hills at dusk.
# The page shows it darkened behind translucent panels, so soft shapes and colour are all it
# needs. It is drawn already softened and a little saturated, as the page once did with a CSS
# filter on every start: filtering a layer larger than the window in software took most of
# the first screen's time. The JPEG is committed; nothing runs this at build time.
#
# Needs ImageMagick (Debian: apt-get install imagemagick). The output must stay a baseline
# (non-progressive) JPEG of 570 x 379 pixels: the shell serves it as exactly that.
set -euo pipefail
cd "$(dirname "$0")/.."

out=ui/horse-fair-garda.jpg
width=570
height=379
horizon=236

# The page scales the photograph to cover the window and 24px past each edge: at the default
# 1100 x 760 window that is 808 / 379 = 2.13 screen pixels per photograph pixel, so a 1.5px
# blur on the screen is 0.70px here. The saturation is CSS's saturate(1.1) matrix on the
# sRGB values.
soften=0.70
saturate="1.0787 -0.0715 -0.0072  -0.0213 1.0285 -0.0072  -0.0213 -0.0715 1.0928"

far_hills="0,212 55,188 120,198 200,166 282,194 350,180 430,204 515,176 570,190 570,240 0,240"
near_hills="0,240 0,218 70,200 150,228 232,208 318,236 402,218 470,232 570,210 570,240"

if command -v magick >/dev/null 2>&1; then im=(magick); else im=(convert); fi

"${im[@]}" \
  \( -size "${width}x${horizon}" gradient:'#1c2143'-'#f39a56' \
     \( -size "${width}x${horizon}" xc:black -fill '#b8753c' -draw "circle 390,196 390,300" \
        -blur 0x45 \) -compose screen -composite \) \
  \( -size "${width}x$((height - horizon))" gradient:'#8a6458'-'#141a33' \
     \( -size "${width}x$((height - horizon))" xc:black -fill '#8a5a36' \
        -draw "rectangle 352,0 428,150" -blur 0x14 \) -compose screen -composite \) \
  -compose over -append \
  -fill '#fff1c9' -draw "circle 390,196 390,180" \
  -fill '#5a4a72' -draw "polygon $far_hills" \
  -fill '#342f48' -draw "polygon $near_hills" \
  -fill '#1f1d2e' -draw "polygon 0,240 0,232 40,226 110,238 0,240" \
  -fill '#1f1d2e' -draw "polygon 430,240 500,226 570,230 570,240" \
  -stroke '#f6b27c' -strokewidth 2 \
  -draw "line 352,250 428,250" -draw "line 338,262 446,262" -draw "line 360,276 420,276" \
  -draw "line 372,292 410,292" -draw "line 380,310 402,310" \
  -stroke '#c98a6e' -strokewidth 1 \
  -draw "line 120,284 200,284" -draw "line 470,300 540,300" -draw "line 60,330 130,330" \
  -blur 0x0.8 \
  -blur "0x$soften" -color-matrix "$saturate" \
  -strip -interlace none -sampling-factor 4:2:0 -quality 84 \
  "jpeg:$out"

echo "wrote $out ($(stat -c %s "$out") bytes)"
