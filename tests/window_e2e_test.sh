#!/usr/bin/env bash
# The real program in a real window, compared pixel for pixel with the
# headless program. An X server of our own (Xvfb), vonar full-screen in it,
# keys typed with xdotool; at moments when nothing on the screen depends on
# timing (the lamps dark or standing still) the X screen is photographed,
# the 2x scaling undone, and the 640 x 480 picture compared with what
# vonar-headless draws for the same keys.
#
# First run: title screen; panel; Caps Lock on and G (no event); N and G;
# generator brought to exactly 50 Hz and 380 V (the lamps then stand still);
# Shift+S (paralleled); loaded with ]; F4 (vector diagram); C (panel); F6 and
# F5 (help); Alt+Enter to a window and back; Caps Lock on and k: the hidden
# "K" ends the program with status 0.
# Second run: "!" (the closing animation, compared during its hold), a key
# (the end screen, its colour-cycling line left out), a key: status 0.
#
#   bash tests/window_e2e_test.sh BUILD_DIR
#
# Missing tools are a failure, not a skip: CI must run this test. Set
# VONAR_E2E_KEEP=DIR to keep the screenshots (unscaled) and the references.
# About 25 s here; a slow machine may take several times that.
set -uo pipefail

build_dir="${1:?usage: window_e2e_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
compare="$build_dir/compare_screenshot"

fail() {
  echo "window_e2e_test: FAIL: $*" >&2
  exit 1
}

source "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
require_x_tools
for program in "$vonar" "$headless" "$compare"; do
  [ -x "$program" ] || fail "$program has not been built"
done

keep="${VONAR_E2E_KEEP:-}"
on_cleanup() {
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$work"/*.png "$keep"/ 2>/dev/null
  fi
}

# ---- The references: vonar-headless with the same keys ----------------------
# One headless run per window run; shot:FILE writes the screen at that point
# of the script. idle:4 lets two main-loop passes go by before a shot.
"$headless" --png "$work/unused1.png" \
  shot:"$work/ref_title.png" Space Space idle:4 shot:"$work/ref_panel.png" \
  Caps g idle:4 shot:"$work/ref_caps_g.png" Caps \
  n g idle:4 shot:"$work/ref_n_g.png" \
  ']*50' 't*33' 'r*75' idle:4 shot:"$work/ref_synchronised.png" \
  S idle:4 shot:"$work/ref_paralleled.png" \
  ']' idle:4 shot:"$work/ref_loaded.png" \
  F4 idle:4 shot:"$work/ref_vector.png" \
  c idle:4 shot:"$work/ref_back.png" \
  F6 idle:4 shot:"$work/ref_help.png" \
  F5 idle:4 shot:"$work/ref_help_away.png" ||
  fail "vonar-headless failed on the first script"
# The closing animation's hold begins after about 230 pauses and lasts 300.
"$headless" --png "$work/unused2.png" \
  Space Space '!' idle:300 shot:"$work/ref_closing.png" Space idle:350 shot:"$work/ref_end.png" ||
  fail "vonar-headless failed on the second script"
for ref in title panel caps_g n_g synchronised paralleled loaded vector back help help_away \
  closing end; do
  [ -s "$work/ref_$ref.png" ] || fail "vonar-headless wrote no reference ref_$ref.png"
done
cmp -s "$work/ref_panel.png" "$work/ref_caps_g.png" ||
  fail "headless: G with Caps Lock on changed the panel"

# ---- The X server and the program --------------------------------------------
start_xvfb

# True when the X screen (or the area given after the name) shows reference $1.
shows() {
  local name="$1"
  shift
  xwd -root -silent >"$work/shot.xwd" 2>/dev/null &&
    "$compare" "$work/shot.xwd" "$work/ref_$name.png" --save "$work/shot_$name.png" "$@" \
      >/dev/null 2>"$work/compare.err"
}

compared=()
# Waits until the screen shows reference $1 (further arguments go to the
# comparison): the program may still be drawing when we first look.
# LABEL=... before the call names the checkpoint in the report.
expect_picture() {
  local name="$1" label="${LABEL:-$1}"
  if ! wait_until 10 shows "$@"; then
    fail "the window does not show the headless picture \"$label\": $(cat "$work/compare.err")"
  fi
  compared+=("$label")
  echo "window_e2e_test: $label: identical to vonar-headless"
}

# 60 ms between keys: a press that arrives while the same key still has one
# waiting is dropped, as on the real keyboard, so typing must not outrun
# the program even on a busy machine.
type_keys() { xdotool key --delay 60 "$@"; }
repeat_key() {
  local key="$1" count="$2" keys=()
  for _ in $(seq "$count"); do keys+=("$key"); done
  type_keys "${keys[@]}"
}

window_area() {
  xdotool search --name '^VONAR$' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^X=/ {x=$2} /^Y=/ {y=$2} /^WIDTH=/ {w=$2} /^HEIGHT=/ {h=$2}
             END {print x, y, w, h}'
}
window_is_windowed() { [ "$(window_area | awk '{print $3 "x" $4}')" = "1280x960" ]; }
window_is_full_screen() { [ "$(window_area | awk '{print $3 "x" $4}')" = "1280x1024" ]; }

# ---- First run: synchronise, parallel, vector diagram, window, hidden K --------
start_vonar SDL_AUDIODRIVER=dummy
expect_picture title
type_keys space
sleep 0.2
type_keys space
expect_picture panel

# Caps Lock on: G is defined without any shift state and raises no event.
type_keys Caps_Lock g
sleep 0.3
expect_picture caps_g
type_keys Caps_Lock

type_keys n g
expect_picture n_g
# Exactly 50 Hz (the lamps stand still) and 380.4 V: the switching current
# stays below 145 A whenever Shift+S is typed.
repeat_key bracketright 50
repeat_key t 33
repeat_key r 75
expect_picture synchronised
type_keys shift+s
expect_picture paralleled
type_keys bracketright
expect_picture loaded
type_keys F4
expect_picture vector
type_keys c
expect_picture back
type_keys F6
expect_picture help
type_keys F5
expect_picture help_away

# Alt+Enter: a window of 1280 x 960 showing the same picture, then back.
type_keys alt+Return
wait_until 5 window_is_windowed || fail "Alt+Enter made no 1280 x 960 window: $(window_area)"
read -r wx wy ww wh <<<"$(window_area)"
LABEL="help_away, in a window" expect_picture help_away --area "$wx" "$wy" "$ww" "$wh"
type_keys alt+Return
wait_until 5 window_is_full_screen || fail "Alt+Enter did not go back: $(window_area)"
LABEL="help_away, full screen again" expect_picture help_away

# Caps Lock on: k gives "K", which ends the program when the main loop's
# read for it takes it (the other read of each pass drops it).
type_keys Caps_Lock
for attempt in $(seq 40); do
  type_keys k
  wait_until 1 vonar_ended && break
done
vonar_ended || fail "Caps Lock and k did not end vonar after $attempt presses"
echo "window_e2e_test: Caps Lock and k ended vonar at press $attempt"
expect_exit_status_0
type_keys Caps_Lock

# ---- Second run: "!", the closing animation and the end screen ------------------
start_vonar SDL_AUDIODRIVER=dummy
type_keys space
sleep 0.2
type_keys space
expect_picture panel
panel_gone() { ! shows panel; }
for attempt in $(seq 40); do
  type_keys shift+1
  wait_until 1 panel_gone && break
done
panel_gone || fail "\"!\" did not start the closing animation after $attempt presses"
echo "window_e2e_test: \"!\" read by the main loop at press $attempt"
expect_picture closing
type_keys space
# The department line (row 11) changes colour on its own.
LABEL="end, row 11 left out" expect_picture end --ignore 0 160 639 175
type_keys space
expect_exit_status_0

summary="$(printf '%s; ' "${compared[@]}")"
echo "window_e2e_test: ${#compared[@]} screenshots identical: ${summary%; }"
echo "window_e2e_test: all checks passed"
