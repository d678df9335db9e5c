#!/usr/bin/env bash
# Keys typed into the real window reach the program as they came, whether
# the session is recorded or not, and a recording replays to where the
# window ended.
#
# - A French keyboard (setxkbmap fr before vonar starts): the key labelled
#   Q, pressed three times on the vector diagram of the lesson on the grid
#   at 50 kW, lowers the EMF as vonar-headless's q does (500 V to 466 V),
#   without and with --record; it is recorded whole (key:30,0,113: the US
#   A key typing "q") and the recording replays to the window's end.
# - A burst of 50 presses of ] 1 ms apart: without and with --record the
#   window shows the picture vonar-headless draws for ]*50 (50 Hz), and the
#   recording holds the 50 presses and replays to the window's end.
#
#   bash tests/window_keys_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: window_keys_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
compare="$build_dir/compare_screenshot"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lesson="$here/../examples/lesson_on_grid_50kw.txt"

fail() {
  echo "window_keys_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
source "$here/state_json.sh"
require_x_tools
command -v setxkbmap >/dev/null || fail "setxkbmap is missing (Debian package x11-xkb-utils)"
command -v jq >/dev/null || fail "jq is missing (scripts/install-deps)"
for program in "$vonar" "$headless" "$compare"; do
  [ -x "$program" ] || fail "$program has not been built"
done

start_xvfb

# Waits until the screen shows the reference picture $1 (a name in $work).
expect_picture() {
  wait_until 10 screen_shows "$work/$1.png" ||
    fail "$2: the window does not show the picture of vonar-headless: $(cat "$work/compare.err")"
}

# Ends the program from the panel or the vector diagram: C, F1, then a key
# on the end screen.
end_from_the_screen() {
  xdotool key --delay 60 c F1
  sleep 1.5
  xdotool key space
  expect_exit_status_0
}

# The recording holds the token COUNT times, and its last comment is the
# state its replay ends in.
expect_recording() {  # RECORDING TOKEN COUNT LABEL
  [ "$(tr -s ' \n' '\n\n' <"$1" | grep -cxF -- "$2")" -eq "$3" ] ||
    fail "$4: the recording does not hold $2 $3 times: $(grep -v '^#' "$1")"
  sed -n 's/^# end state //p' "$1" >"$work/recorded_state.json"
  [ -s "$work/recorded_state.json" ] || fail "$4: the recording has no end state"
  "$headless" --script "$1" --state "$work/replayed_state.json" ||
    fail "$4: vonar-headless cannot replay the recording"
  local why
  why="$(state_difference "$work/replayed_state.json" "$work/recorded_state.json")" ||
    fail "$4: the replay ends in another state than the window (replay, then window): $why"
  echo "window_keys_test: $4: the recording holds $2 $3 times and replays to the window's end"
}

# ---- A French keyboard: the key labelled Q on the vector diagram -------------
"$headless" --script <(cat "$lesson"; echo 'F4 idle:4') --png "$work/vector.png" \
  --state "$work/vector.json" || fail "no reference of the vector diagram"
"$headless" --script <(cat "$lesson"; echo 'F4 q q q idle:4') --png "$work/vector_lowered.png" \
  --state "$work/vector_lowered.json" || fail "no reference of the lowered excitation"
read_state "$work/vector.json" && before="${state_value[gen_emf]}"
read_state "$work/vector_lowered.json" && after="${state_value[gen_emf]}"
awk -v b="$before" -v a="$after" 'BEGIN { exit !(b > 499 && b < 501 && a > 465 && a < 467) }' ||
  fail "vonar-headless: q q q should take the EMF from 500 V to 466 V, took it from $before to $after"

setxkbmap fr || fail "setxkbmap fr failed"
setxkbmap -query | grep -q '^layout: *fr$' || fail "the X layout is not French: $(setxkbmap -query)"
for recorded in no yes; do
  label="French keyboard, recorded: $recorded"
  arguments=(--start "$lesson")
  [ "$recorded" = yes ] && arguments+=(--record "$work/azerty.txt")
  start_vonar_with "${arguments[@]}"
  xdotool key F4
  expect_picture vector "$label, F4"
  xdotool key --delay 60 q q q
  expect_picture vector_lowered "$label, three presses of the key labelled Q"
  echo "window_keys_test: $label: Q lowers the EMF from $before V to $after V"
  end_from_the_screen
done
expect_recording "$work/azerty.txt" key:30,0,113 3 "French keyboard"
setxkbmap us || fail "setxkbmap us failed"

# ---- A burst of 50 presses of ], 1 ms apart ---------------------------------------
"$headless" --png "$work/panel.png" Space Space idle:4 || fail "no reference of the panel"
"$headless" --png "$work/fifty_hertz.png" Space Space g ']*50' idle:4 ||
  fail "no reference of the generator at 50 Hz"
burst=()
for _ in $(seq 50); do burst+=(bracketright); done
for recorded in no yes; do
  label="burst, recorded: $recorded"
  arguments=()
  [ "$recorded" = yes ] && arguments+=(--record "$work/burst.txt")
  start_vonar_with "${arguments[@]}"
  xdotool key space
  sleep 0.2
  xdotool key space
  expect_picture panel "$label, the panel"
  xdotool key g
  sleep 0.3
  xdotool key --delay 1 "${burst[@]}"
  expect_picture fifty_hertz "$label, 50 presses of ]"
  echo "window_keys_test: $label: 50 presses of ] give 50 Hz"
  end_from_the_screen
done
expect_recording "$work/burst.txt" ']' 50 "burst"

echo "window_keys_test: all checks passed"
