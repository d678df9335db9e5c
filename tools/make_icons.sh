#!/usr/bin/env bash
# Makes the program's icon from its own picture: vonar-headless draws the
# panel with the generator running at 50 Hz and about 406 V, and the
# generator voltmeter (its box at pixels 114..214 x 50..150, with one pixel
# of panel around it) is cut out and scaled with netpbm to each size, as
# OUT_DIR/SIZExSIZE/apps/vonar.png. The meter has no colour but its greys.
# Below 100 pixels its one-pixel lines are first widened (an erosion: the
# darkest pixel of a square around each), so that scale, needle and marks
# stay visible at the small sizes.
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

for size in "$@"; do
  source_picture="$work/meter.pgm"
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
