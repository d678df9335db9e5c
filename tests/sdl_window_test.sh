#!/usr/bin/env bash
# The window program on a real X server (its own Xvfb): the picture sits
# full-screen, scaled by exactly 2 and letterboxed; typed keys reach the
# program (space past the two opening screens, G ignored with Caps Lock on
# and obeyed with it off, Shift+S answered with a beep, Shift+K ending it
# with status 0); Alt+Enter puts it in a window and back; without a sound
# card nothing is printed, and a sound device that fails is reported once;
# and without a display it refuses with one line and a non-zero status.
#
#   bash tests/sdl_window_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: sdl_window_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"

fail() {
  echo "sdl_window_test: FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_x_tools
convert_tool=/usr/bin/convert-im6.q16
[ -x "$convert_tool" ] || fail "$convert_tool is missing (package imagemagick)"
[ -x "$vonar" ] || fail "$vonar has not been built"

# ---- Without a display ------------------------------------------------------
env -u DISPLAY -u WAYLAND_DISPLAY "$vonar" >"$work/nodisplay.out" 2>"$work/nodisplay.err" </dev/null
status=$?
[ "$status" -ne 0 ] || fail "vonar without a display exited with status 0"
[ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] ||
  fail "vonar without a display should print one line, printed: $(cat "$work/nodisplay.err")"
grep -q "display" "$work/nodisplay.err" || fail "unclear message: $(cat "$work/nodisplay.err")"

# ---- On an X server -----------------------------------------------------------
start_xvfb
# The disk audio driver writes what is played to a file, so the beep shows.
start_vonar SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"

# Prints the colours of the w x h pixels at (x, y) of the screen as hex.
screen_colours() {
  xwd -root -silent | "$convert_tool" xwd:- -crop "$3x$4+$1+$2" +repage txt:- |
    grep -o '#[0-9A-F]\{6\}' | sort -u | tr '\n' ' '
}
# True when every pixel of the w x h area at (x, y) has colour $5.
area_is() {
  [ "$(screen_colours "$1" "$2" "$3" "$4")" = "$5 " ]
}

# Title screen, explanation screen: each is left with a key.
xdotool key space
sleep 0.2
xdotool key space

# The panel, scaled by 2 at (0, 32): its pixel (0, 0) is dark grey, its
# pixel (1, 1) light grey; black bars above and below the picture.
wait_until 5 area_is 2 34 2 2 "#AAAAAA" ||
  fail "panel pixel (1, 1) not light grey at (2..3, 34..35): $(screen_colours 2 34 2 2)"
area_is 0 32 2 2 "#555555" ||
  fail "panel pixel (0, 0) not dark grey at (0..1, 32..33): $(screen_colours 0 32 2 2)"
area_is 0 0 1280 32 "#000000" || fail "bar above the picture not black: $(screen_colours 0 0 1280 32)"
area_is 0 992 1280 32 "#000000" || fail "bar below the picture not black: $(screen_colours 0 992 1280 32)"

# Alt+Enter: into a window of a whole multiple of 640 x 480, and back.
window_size() {
  xdotool search --name '^VONAR$' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2} END {print w "x" h}'
}
size_is() { [ "$(window_size)" = "$1" ]; }
xdotool key alt+Return
wait_until 5 size_is 1280x960 || fail "Alt+Enter did not make a 1280 x 960 window: $(window_size)"
xdotool key alt+Return
wait_until 5 size_is 1280x1024 || fail "Alt+Enter did not go back to full screen: $(window_size)"
wait_until 5 area_is 2 34 2 2 "#AAAAAA" ||
  fail "picture not back at (0, 32) after Alt+Enter: $(screen_colours 2 34 2 2)"

# The lock states reach the program: with Caps Lock on, G (defined without
# any shift state) does not switch the generator in; with it off again, it
# does, and the generator's green lamp (panel (80, 120), see the switch
# symbols in panel/instrument_geometry.h) lights in light green.
generator_lamp_lit() { area_is 160 272 2 2 "#55FF55"; }
generator_lamp_lit && fail "generator lamp lit before G was pressed"
xdotool key Caps_Lock g
sleep 0.3
generator_lamp_lit && fail "G switched the generator in with Caps Lock on"
xdotool key Caps_Lock g
wait_until 5 generator_lamp_lit ||
  fail "G did not light the generator lamp: $(screen_colours 160 272 2 2)"

# Grid in as well, then Shift+S at 0 Hz: the parallel switch refuses with
# a beep.
xdotool key n shift+s
has_sound() { [ -s "$work/audio.raw" ] && [ -n "$(tr -d '\0' <"$work/audio.raw" | head -c 1)" ]; }
wait_until 5 has_sound || fail "no beep was played after Shift+S"

# Shift+K ends the program. The main loop reads a character twice a pass,
# and only one of the two reads looks for "K": a K that the other read
# takes is gone, so K is typed again until the program has ended.
for attempt in $(seq 40); do
  xdotool key shift+k
  for tick in 1 2 3 4 5; do
    vonar_ended && break 2
    sleep 0.05
  done
done
wait_until 2 vonar_ended || fail "vonar did not end after Shift+K was typed $attempt times"
expect_exit_status_0

# ---- Sound -------------------------------------------------------------------
# To the panel, grid and generator in, then Shift+S twice at 0 Hz: two
# refusals, each with a beep.
two_beeps() {
  xdotool key space
  sleep 0.2
  xdotool key space
  sleep 0.3
  xdotool key n g
  sleep 0.3
  xdotool key shift+s
  sleep 0.5
  xdotool key shift+s
  sleep 0.5
}
# Lines vonar wrote to standard error besides the first-frame report.
messages() { grep -v "vonar: first frame shown" "$work/vonar.err"; }

# The sound system this machine has, as it comes (no sound card here: the
# beep stays silent): nothing is printed, at the start or at a beep.
unset SDL_AUDIODRIVER SDL_DISKAUDIOFILE
start_vonar
two_beeps
[ -z "$(messages)" ] || fail "vonar printed with this machine's sound: $(messages)"
kill "$vonar_pid"

# A sound device that is there but cannot be opened: said once, in one line.
start_vonar SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/no/such/folder/audio.raw"
two_beeps
[ "$(messages | wc -l)" -eq 1 ] && messages | grep -q "vonar: no beep" ||
  fail "a sound device that fails should be reported once, got: $(messages)"
kill "$vonar_pid"

echo "sdl_window_test: all checks passed"
