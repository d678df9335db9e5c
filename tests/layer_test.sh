#!/usr/bin/env bash
# The layers kept apart: nothing under platform/ includes the simulator above
# it (sim/, panel/, commands/, screens/), and the key handlers under
# commands/ say what happens to an instrument without drawing it themselves:
# no drawing, text or palette call of the platform appears there.
#
#   bash tests/layer_test.sh [BUILD_DIR]   (the build dir is not needed)
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
failures=0

# Source lines only: comments are allowed to name anything.
code_lines() {  # FILE
  sed -e 's://.*$::' "$1"
}

while IFS= read -r file; do
  if code_lines "$file" | grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(sim|panel|commands|screens)/' >/dev/null; then
    code_lines "$file" | grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(sim|panel|commands|screens)/' |
      sed "s|^|layer_test: FAIL: ${file#"$root"/}: includes a layer above the platform: |" >&2
    failures=$((failures + 1))
  fi
done < <(find "$root/platform" -type f \( -name '*.h' -o -name '*.cpp' \))

primitives='draw_line|draw_box|fill_box|draw_circle|flood_fill|print_text|print_number|set_cursor|set_text_colour|set_palette|clear_screen|set_screen_mode'
while IFS= read -r file; do
  if code_lines "$file" | grep -nE "(^|[^[:alnum:]_.>:])($primitives)[[:space:]]*\(" >/dev/null; then
    code_lines "$file" | grep -nE "(^|[^[:alnum:]_.>:])($primitives)[[:space:]]*\(" |
      sed "s|^|layer_test: FAIL: ${file#"$root"/}: draws directly: |" >&2
    failures=$((failures + 1))
  fi
done < <(find "$root/commands" -type f \( -name '*.h' -o -name '*.cpp' \))

# The test must look at something: both folders have files.
[ -n "$(find "$root/platform" -name '*.cpp' | head -1)" ] || { echo "layer_test: no platform sources found" >&2; exit 1; }
[ -n "$(find "$root/commands" -name '*.cpp' | head -1)" ] || { echo "layer_test: no command sources found" >&2; exit 1; }

[ "$failures" -eq 0 ] || { echo "layer_test: $failures files break the layers" >&2; exit 1; }
echo "layer_test: platform/ includes nothing above it; commands/ draws nothing directly"
