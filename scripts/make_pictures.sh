#!/usr/bin/env bash
# Draws the program's pictures (side picture, button pictures, icon) with ImageMagick.
# The results are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/../resources"
# Side picture 162 x 317: a blue gradient with a white medical cross and the product name.
convert -size 162x317 gradient:'#1b5e9a-#7fb6e6' \
  -fill white -draw "rectangle 66,70 96,150" -draw "rectangle 41,95 121,125" \
  -fill '#ffffff' -font DejaVu-Sans-Bold -pointsize 18 -gravity north -annotate +0+180 'Velmora' \
  -font DejaVu-Sans -pointsize 12 -annotate +0+205 'AHBS Kurulum' \
  -fill none -stroke '#ffffff80' -strokewidth 2 -draw "circle 81,110 81,50" \
  PNG32:side.png
# 16 x 16 button pictures.
convert -size 16x16 xc:none -fill '#2a73c0' -draw "polygon 2,8 9,2 9,6 14,6 14,10 9,10 9,14" PNG32:btn_back.png
convert -size 16x16 xc:none -fill '#2a73c0' -draw "polygon 14,8 7,2 7,6 2,6 2,10 7,10 7,14" PNG32:btn_next.png
convert -size 16x16 xc:none -fill '#c0392b' -draw "roundrectangle 1,1 14,14 3,3" \
  -stroke white -strokewidth 2 -draw "line 5,5 10,10" -draw "line 10,5 5,10" PNG32:btn_exit.png
convert -size 16x16 xc:none -fill '#e6b33d' -draw "polygon 1,4 6,4 7,5 14,5 14,13 1,13" \
  -fill '#f3cd6a' -draw "polygon 1,7 15,7 14,13 1,13" PNG32:btn_browse.png
convert -size 16x16 xc:none -fill '#3d8b3d' -draw "ellipse 8,4 6,2 0,360" -draw "rectangle 2,4 14,12" \
  -draw "ellipse 8,12 6,2 0,360" -fill '#7cc47c' -draw "ellipse 8,4 5,1 0,360" PNG32:btn_database.png
# Application icon: the cross on blue, in the usual sizes.
for s in 16 32 48 256; do
  convert -size ${s}x${s} xc:none -fill '#1b5e9a' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/6)),$((s/6))" \
    -fill white -draw "rectangle $((s*3/8)),$((s/6)) $((s*5/8)),$((s*5/6))" \
    -draw "rectangle $((s/6)),$((s*3/8)) $((s*5/6)),$((s*5/8))" PNG32:/tmp/velmora_icon_$s.png
done
convert /tmp/velmora_icon_{16,32,48,256}.png app.ico
rm -f /tmp/velmora_icon_*.png
