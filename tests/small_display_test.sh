#!/usr/bin/env bash
# The window program on a display smaller than its picture (an Xvfb of
# 320 x 240): it says once on standard error that the display is too small
# for a sharp picture, and shows the whole picture shrunk to fit, every
# window pixel the screen pixel it samples (the title screen and the panel,
# compared with vonar-headless), with nothing cropped; Alt+Enter gives a
# window of the same shape that fits, and back.
#
#   bash tests/small_display_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: small_display_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
compare="$build_dir/compare_screenshot"

fail() {
  echo "small_display_test: FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_x_tools
for program in "$vonar" "$headless" "$compare"; do
  [ -x "$program" ] || fail "$program has not been built"
done

"$headless" --png "$work/unused.png" shot:"$work/ref_title.png" Space Space idle:4 \
  shot:"$work/ref_panel.png" || fail "vonar-headless failed"

start_xvfb 320x240
start_vonar SDL_AUDIODRIVER=dummy

# Says it once, in one line, and nothing else.
grep -v "vonar: first frame shown" "$work/vonar.err" >"$work/messages"
[ "$(wc -l <"$work/messages")" -eq 1 ] ||
  fail "expected one line on standard error, got: $(cat "$work/messages")"
grep -q "320 x 240.*too small for a sharp picture" "$work/messages" ||
  fail "unclear message: $(cat "$work/messages")"

shows() {
  xwd -root -silent >"$work/shot.xwd" &&
    "$compare" "$work/shot.xwd" "$work/ref_$1.png" --shrunk >"$work/compare.out" 2>&1
}
wait_until 5 shows title || fail "the title screen is not shown shrunk to fit: $(cat "$work/compare.out")"
xdotool key space
sleep 0.2
xdotool key space
wait_until 5 shows panel || fail "the panel is not shown shrunk to fit: $(cat "$work/compare.out")"

# Alt+Enter: a window of the picture's shape that fits with room for a
# frame (256 x 192, centred), the picture shrunk into it; and back.
window_size() {
  xdotool search --name '^VONAR$' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2} END {print w "x" h}'
}
size_is() { [ "$(window_size)" = "$1" ]; }
xdotool key alt+Return
wait_until 5 size_is 256x192 || fail "Alt+Enter did not make a 256 x 192 window: $(window_size)"
shows_in_window() {
  xwd -root -silent >"$work/shot.xwd" &&
    "$compare" "$work/shot.xwd" "$work/ref_panel.png" --shrunk --area 32 24 256 192 \
      >"$work/compare.out" 2>&1
}
wait_until 5 shows_in_window || fail "the window does not show the panel shrunk: $(cat "$work/compare.out")"
xdotool key alt+Return
wait_until 5 size_is 320x240 || fail "Alt+Enter did not go back to full screen: $(window_size)"
wait_until 5 shows panel || fail "the panel is not shown full-screen again: $(cat "$work/compare.out")"

echo "small_display_test: $(cat "$work/compare.out"); all checks passed"
