#!/usr/bin/env bash
# Draws the menu icon from the game's sprite sheet, as the Windows .exe's is drawn: the
# batter winding up (the third 32 x 32 cell), blown up in whole pixels so the pixel art
# stays crisp. One PNG per size, in the hicolor theme's layout:
#   make_icons.sh gfx/tex_32x.png OUT  ->  OUT/SIZExSIZE/apps/bottlebat.png
set -euo pipefail
sheet="$1"
out="$2"
convert=/usr/bin/convert
cell=2
"$convert" -version 2>/dev/null | grep -q ImageMagick || { echo "make_icons: $convert is not ImageMagick" >&2; exit 1; }
for size in 16 32 48 64 128 256; do
  mkdir -p "$out/${size}x${size}/apps"
  # Point sampling: an averaged shrink to 16 pixels turns the outline to haze. -strip keeps
  # the file the same from build to build (no dates inside).
  "$convert" "$sheet" -crop "32x32+$((cell * 32))+0" +repage -filter point -resize "${size}x${size}" \
    -strip "PNG32:$out/${size}x${size}/apps/bottlebat.png"
done
