#!/usr/bin/env bash
# vonar's starting mode on a real X server (an Xvfb of 1280 x 1024): with
# --window it opens in a window of a whole multiple of 640 x 480, which
# Alt+Enter makes full-screen; with --fullscreen, or nothing, it covers the
# screen; of the two options the last one given counts.
#
#   bash tests/sdl_window_start_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: sdl_window_start_test.sh BUILD_DIR}"
program="$build_dir/vonar"

fail() {
  echo "sdl_window_start_test: FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_x_tools
[ -x "$program" ] || fail "$program has not been built"
# start_vonar runs $vonar without arguments: this stand-in (the same
# process, by exec) gives the program the options of VONAR_TEST_OPTIONS.
vonar="$work/vonar-with-options"
printf '#!/bin/sh\n# shellcheck disable=SC2086\nexec "%s" $VONAR_TEST_OPTIONS\n' "$program" >"$vonar"
chmod +x "$vonar"
start_xvfb

window_size() {
  xdotool search --name '^VONAR$' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2} END {print w "x" h}'
}
size_is() { [ "$(window_size)" = "$1" ]; }

# Starts vonar with the options given, checks the size of its window and
# ends it again.
expect_start_size() {
  local size="$1"
  shift
  start_vonar SDL_AUDIODRIVER=dummy VONAR_TEST_OPTIONS="$*"
  wait_until 5 size_is "$size" || fail "vonar $* opened a $(window_size) window, not $size"
}
stop_vonar() {
  kill "$vonar_pid"
  wait "$vonar_pid" 2>/dev/null
}

expect_start_size 1280x960 --window
xdotool key alt+Return
wait_until 5 size_is 1280x1024 || fail "Alt+Enter did not make the window full-screen: $(window_size)"
stop_vonar

expect_start_size 1280x1024 --fullscreen
stop_vonar
expect_start_size 1280x1024
stop_vonar
expect_start_size 1280x960 --fullscreen --window
stop_vonar
expect_start_size 1280x1024 --window --fullscreen
stop_vonar

echo "sdl_window_start_test: all checks passed"
