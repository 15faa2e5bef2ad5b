#!/usr/bin/env bash
# Draws the .exe's icon from the game's sprite sheet: the batter winding up
# (the third 32 x 32 cell), blown up in whole pixels so the pixel art stays crisp.
#   make_icon.sh gfx/tex_32x.png out.ico
set -euo pipefail
sheet="$1"
out="$2"
convert=/usr/bin/convert
cell=2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$convert" "$sheet" -crop "32x32+$((cell * 32))+0" +repage "$work/cell.png"
# Every size point-sampled: an averaged shrink to 16 pixels turns the outline to haze.
for size in 256 64 48 32 16; do
  "$convert" "$work/cell.png" -filter point -resize "${size}x${size}" "$work/icon_$size.png"
done
"$convert" "$work"/icon_256.png "$work"/icon_64.png "$work"/icon_48.png "$work"/icon_32.png "$work"/icon_16.png \
  "$out.tmp.ico"
mv "$out.tmp.ico" "$out"
