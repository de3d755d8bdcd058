#!/usr/bin/env bash
# Draws the program's icons (a red seal with a white padlock) into
# resources/qelto.png (256 px) and resources/qelto.ico (16 to 256 px).
# Needs ImageMagick's convert.
set -euo pipefail
cd "$(dirname "$0")/.."
convert -size 256x256 xc:none \
  -fill '#c0392b' -draw 'circle 128,128 128,8' \
  -fill none -stroke white -strokewidth 6 -draw 'circle 128,128 128,26' \
  -stroke white -strokewidth 14 -fill none -draw 'arc 88,58 168,138 180,360' \
  -stroke none -fill white -draw 'roundrectangle 72,106 184,196 12,12' \
  -fill '#c0392b' -draw 'circle 128,140 128,126' \
  -fill '#c0392b' -draw 'rectangle 122,140 134,172' \
  resources/qelto.png
convert resources/qelto.png -define icon:auto-resize=256,64,48,32,16 resources/qelto.ico
