#!/usr/bin/env bash
# The layers kept apart. From the bottom up: platform/ (screen, drawing,
# keys, clock, beep, backends), plant/ (the plant state, the electrical
# model, the plant's events and the restart), panel/ (the instruments),
# commands/ (the key handlers), screens/ (the other screens), sim/ (the
# main loop, the key table and the program's start), then the programs'
# app/ and tools/, and above them the class server's server/. A file may
# include only its own layer and those below it. Besides:
# - the key handlers under commands/ say what happens to an instrument
#   without drawing it themselves: no drawing, text or palette call of the
#   platform appears there;
# - no handler, instrument or screen decides what to draw from how deeply
#   key handlers are nested: nothing under commands/, panel/ or screens/
#   asks the dispatcher for its depth.
#
#   bash tests/layer_test.sh [BUILD_DIR]   (the build dir is not needed)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
layers=(platform plant panel commands screens sim app tools server)
failures=0

# Source lines only: comments are allowed to name anything.
code_lines() {  # FILE
  sed -e 's://.*$::' "$1"
}

fail() {  # FILE MESSAGE (lines on standard input)
  sed "s|^|layer_test: FAIL: ${1#"$root"/}: $2: |" >&2
  failures=$((failures + 1))
}

for ((i = 0; i < ${#layers[@]}; i++)); do
  layer=${layers[$i]}
  above=$(IFS='|'; echo "${layers[*]:$((i + 1))}")
  [ -n "$above" ] || continue
  [ -n "$(find "$root/$layer" -name '*.cpp' | head -1)" ] ||
    { echo "layer_test: no sources found in $layer/" >&2; exit 1; }
  while IFS= read -r file; do
    found=$(code_lines "$file" | grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($above)/")
    [ -z "$found" ] || fail "$file" "includes a layer above $layer/" <<<"$found"
  done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \))
done

primitives='draw_line|draw_box|fill_box|draw_circle|flood_fill|print_text|print_number|set_cursor|set_text_colour|set_palette|clear_screen|set_screen_mode'
while IFS= read -r file; do
  found=$(code_lines "$file" | grep -nE "(^|[^[:alnum:]_.>:])($primitives)[[:space:]]*\(")
  [ -z "$found" ] || fail "$file" "draws directly" <<<"$found"
done < <(find "$root/commands" -type f \( -name '*.h' -o -name '*.cpp' \))

while IFS= read -r file; do
  found=$(code_lines "$file" | grep -n "running_handler_depth")
  [ -z "$found" ] || fail "$file" "asks how deeply handlers are nested" <<<"$found"
done < <(find "$root/commands" "$root/panel" "$root/screens" -type f \( -name '*.h' -o -name '*.cpp' \))

[ "$failures" -eq 0 ] || { echo "layer_test: $failures findings break the layers" >&2; exit 1; }
echo "layer_test: each of ${layers[*]} includes only itself and what lies below it;" \
  "commands/ draws nothing directly; no handler, instrument or screen asks how deeply handlers nest"
