#!/usr/bin/env bash
# Makes the program's icon from its own picture: vonar-headless draws the
# panel with the generator running at 50 Hz and about 406 V, and the
# generator voltmeter (its box at pixels 114..214 x 50..150, with one pixel
# of panel around it) is cut out and scaled with netpbm to each size, as
# OUT_DIR/SIZExSIZE/apps/vonar.png. The meter has no colour but its greys.
# Below 100 pixels its one-pixel lines are first widened (an erosion: the
# darkest pixel of a square around each), so that scale, needle and marks
# stay visible. At 24 pixels and less the meter's details would be a blur:
# there the icon is the meter's bare symbol drawn at that very size, a white
# dial in a dark frame with a thick scale arc and a thick needle.
#
#   tools/make_icons.sh VONAR_HEADLESS OUT_DIR SIZE ...
set -euo pipefail

usage="usage: make_icons.sh VONAR_HEADLESS OUT_DIR SIZE ..."
headless="${1:?$usage}"
out_dir="${2:?$usage}"
shift 2

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$headless" --png "$work/panel.png" Space Space n g ']*50' 't*36' idle:2
pngtopam "$work/panel.png" | pamcut -left 113 -top 49 -width 103 -height 103 | ppmtopgm \
  >"$work/meter.pgm"

# A square of side $1 for pgmmorphconv (its white pixels are the square).
square() {
  printf 'P1\n%d %d\n' "$1" "$1"
  for ((i = 0; i < $1 * $1; i++)); do printf '0 '; done
  printf '\n'
}
square 3 >"$work/square3.pbm"
square 5 >"$work/square5.pbm"

# The bare meter at SIZE pixels as a PGM: frame, white dial, the scale as a
# quarter circle about the pivot in the lower right, the needle at 60
# degrees, each line about a sixth of the size thick (two pixels at 16).
small_symbol() {
  awk -v s="$1" 'BEGIN {
    print "P2"; print s, s; print 255
    w = s / 8; if (w < 2.2) w = 2.2
    px = s - 3.5; py = s - 3.5; r = s - 7
    a = 60 * 3.14159265 / 180; dx = -cos(a); dy = -sin(a)
    for (y = 0; y < s; ++y) {
      line = ""
      for (x = 0; x < s; ++x) {
        cx = x + 0.5; cy = y + 0.5
        v = 255
        if (x == 0 || y == 0 || x == s - 1 || y == s - 1) v = 85
        else {
          d = sqrt((cx - px) ^ 2 + (cy - py) ^ 2)
          if (cx <= px + w / 2 && cy <= py + w / 2 && d > r - w / 2 && d < r + w / 2) v = 0
          along = (cx - px) * dx + (cy - py) * dy
          across = (cx - px) * dy - (cy - py) * dx
          if (along > -w / 2 && along < r && across > -w / 2 && across < w / 2) v = 0
          if (d < w * 0.9) v = 0
        }
        line = line v " "
      }
      print line
    }
  }'
}

for size in "$@"; do
  source_picture="$work/meter.pgm"
  if [ "$size" -le 24 ]; then
    mkdir -p "$out_dir/${size}x${size}/apps"
    small_symbol "$size" | pamtopng >"$out_dir/${size}x${size}/apps/vonar.png"
    continue
  fi
  if [ "$size" -le 16 ]; then
    pgmmorphconv -erode "$work/square5.pbm" "$work/meter.pgm" >"$work/wide.pgm"
    source_picture="$work/wide.pgm"
  elif [ "$size" -le 64 ]; then
    pgmmorphconv -erode "$work/square3.pbm" "$work/meter.pgm" >"$work/wide.pgm"
    source_picture="$work/wide.pgm"
  fi
  mkdir -p "$out_dir/${size}x${size}/apps"
  pamscale -width "$size" -height "$size" "$source_picture" |
    pamtopng >"$out_dir/${size}x${size}/apps/vonar.png"
done
