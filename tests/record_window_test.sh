#!/usr/bin/env bash
# A session typed into the real window with xdotool and recorded (vonar
# --record), then replayed by vonar-headless: the same screenshots and the
# same final state and picture.
#
# First session, started from the lesson on the grid at 50 kW: F4 (the
# vector diagram) with keys typed there in a burst; C; Caps Lock on with
# letters that it blocks; Caps Lock off; ] held down until the machine
# trips; F6 F5 F6 in a burst; F1 (the end screen), a pause, and Space ends
# the program. Second session: "!" until the closing animation starts, its
# hold measured with the clock, Space to the end screen, Space. The first
# session replayed in the window ten times faster and recorded again (the
# same keys, the same end); a lesson replayed with --then-live and the
# keyboard after it.
#
# At the static moments (the vector diagram, the panel after the trip) the
# X screen is photographed and an "a" typed, which changes nothing there;
# the replay takes its shot just before that "a" reaches the program.
#
#   bash tests/record_window_test.sh BUILD_DIR
#
# Set VONAR_E2E_KEEP=DIR to keep the recordings, reports and pictures.
set -uo pipefail

build_dir="${1:?usage: record_window_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
compare="$build_dir/compare_screenshot"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
convert_tool=/usr/bin/convert-im6.q16

fail() {
  echo "record_window_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
source "$here/state_json.sh"
require_x_tools
for program in "$vonar" "$headless" "$compare" "$convert_tool"; do
  [ -x "$program" ] || fail "$program is missing"
done
command -v jq >/dev/null || fail "jq is missing (scripts/install-deps)"

keep="${VONAR_E2E_KEEP:-}"
on_cleanup() {
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp "$work"/*.txt "$work"/*.json "$work"/*.png "$keep"/ 2>/dev/null
  fi
}

start_xvfb
xset r rate 250 30 2>/dev/null || true

type_keys() { xdotool key --delay 60 "$@"; }
burst() { xdotool key --delay 1 "$@"; }
photograph() { xwd -root -silent >"$work/$1.xwd" || fail "no screenshot $1"; }
# Photographs a static screen and types the marker the replay's shot goes before.
static_moment() {
  sleep 0.5
  photograph "$1"
  type_keys a
  sleep 0.2
}


# The recording with "shot:NAME.png" before each marker "a", in order.
with_shots() {
  local recording="$1"
  shift
  awk -v names="$*" -v dir="$work" '
    BEGIN { n = split(names, shot, " "); i = 0 }
    /^#/ { print; next }
    {
      line = ""
      for (f = 1; f <= NF; ++f) {
        if ($f == "a" && i < n) { line = line " shot:" dir "/replay_" shot[++i] ".png" }
        line = line " " $f
      }
      print line
    }
    END { if (i != n) { print "only " i " markers for " n " shots" > "/dev/stderr"; exit 1 } }
  ' "$recording"
}

# The state report a recording's last comment holds, into FILE.
recorded_end_state() {  # RECORDING FILE
  sed -n 's/^# end state //p' "$1" >"$2"
  [ -s "$2" ]
}

# The last comments of a recording against the replay's --state and --png.
check_end() {
  local recording="$1" state="$2" png="$3" label="$4"
  local recorded_sum replayed_sum why
  recorded_sum="$(sed -n 's/^# end picture cksum //p' "$recording")"
  recorded_end_state "$recording" "$work/recorded_state.json" && [ -n "$recorded_sum" ] ||
    fail "$label: the recording has no end comments"
  # The window's program ended from the keyboard; so does the replay.
  why="$(state_difference "$state" "$work/recorded_state.json")" ||
    fail "$label: the replay ends in another state than the window (replay, then window): $why"
  replayed_sum="$("$convert_tool" "$png" rgb:- | cksum | cut -d' ' -f1)"
  [ "$recorded_sum" = "$replayed_sum" ] ||
    fail "$label: the replay's last picture differs (cksum $replayed_sum, the window's $recorded_sum)"
  echo "record_window_test: $label: same final state and picture"
}

# ---- First session ---------------------------------------------------------------
start_vonar_with --start "$here/../examples/lesson_on_grid_50kw.txt" --record "$work/first.txt"
sleep 0.5
head -n 1 "$work/first.txt" | grep -q '^# vonar .* recording, ' || fail "no header: $(head -n 2 "$work/first.txt")"
type_keys F4
sleep 0.5
burst bracketright i q r t
static_moment vector
type_keys c
sleep 0.3
type_keys Caps_Lock
type_keys n g r
type_keys Caps_Lock
sleep 0.3
# Held until the load angle passes 80 degrees and the machine trips.
xdotool keydown bracketright
sleep 1.5
xdotool keyup bracketright
sleep 0.5
burst F6 F5 F6
static_moment after_trip
type_keys F1
sleep 1.5
type_keys space
expect_exit_status_0
grep -q '^# end state ' "$work/first.txt" || fail "the first recording has no end state"

with_shots "$work/first.txt" vector after_trip >"$work/first_shots.txt" ||
  fail "the markers are not in the recording: $(cat "$work/first.txt")"
"$headless" --script "$work/first_shots.txt" --state "$work/first_state.json" \
  --png "$work/first_end.png" --report "$work/first_report.json" --allow-shots ||
  fail "vonar-headless failed on the first recording"
for shot in vector after_trip; do
  "$compare" "$work/$shot.xwd" "$work/replay_$shot.png" >/dev/null 2>"$work/compare.err" ||
    fail "$shot: the window and the replay differ: $(cat "$work/compare.err")"
  echo "record_window_test: $shot: the window's screenshot is the replay's picture"
done
check_end "$work/first.txt" "$work/first_state.json" "$work/first_end.png" "first session"
read_state "$work/first_state.json" && [ "${state_value[restarts]}" = 1 ] ||
  fail "the held key did not trip the machine once"
jq -e '.trips | length > 0' "$work/first_report.json" >/dev/null || fail "the report lists no trip"
grep -qx 'Caps' <(tr ' ' '\n' <"$work/first.txt") || fail "no Caps token in the recording"
# The lesson's keys open the recording: it replays on its own.
grep -v '^#' "$work/first.txt" | head -n 1 | grep -q '^Space Space n g \]\*50 t\*36 ' ||
  fail "the recording does not begin with the lesson: $(grep -v '^#' "$work/first.txt" | head -n 1)"

# ---- The first session replayed in the window --------------------------------------
# Ten times its pace, recorded again: the same keys and the same end.
start_vonar_with --replay "$work/first.txt" --speed 10 --record "$work/first_again.txt"
wait_until 60 vonar_ended || fail "the replay did not end with its recording"
expect_exit_status_0
[ "$(grep -v '^#' "$work/first_again.txt" | tr -s ' \n' '  ')" = \
  "$(grep -v '^#' "$work/first.txt" | tr -s ' \n' '  ')" ] ||
  fail "the replay in the window played other keys"
recorded_end_state "$work/first_again.txt" "$work/first_again_end.json" &&
  recorded_end_state "$work/first.txt" "$work/first_end.json" &&
  state_difference "$work/first_again_end.json" "$work/first_end.json" >/dev/null &&
  [ "$(grep '^# end picture' "$work/first_again.txt")" = "$(grep '^# end picture' "$work/first.txt")" ] ||
  fail "the replay in the window ended in another state"
echo "record_window_test: the window's replay at ten times the pace ends as the session did"

# A lesson replayed, then the keyboard: the recording holds both.
start_vonar_with --replay "$here/../examples/lesson_alone_49hz.txt" --speed 4 --then-live \
  --record "$work/then_live.txt"
wait_until 30 grep -q 'idle:2' "$work/then_live.txt" || fail "the replay of the lesson did not run"
sleep 0.5
type_keys bracketleft F6
for attempt in $(seq 40); do
  type_keys shift+k
  wait_until 1 vonar_ended && break
done
expect_exit_status_0
grep -v '^#' "$work/then_live.txt" | tr '\n' ' ' | grep -q '^Space Space n g \]\*49 t\*37 idle:2 .*\[ .*F6 .*K' ||
  fail "the recording after --then-live lacks the lesson or the keys: $(cat "$work/then_live.txt")"
"$headless" --script "$work/then_live.txt" --state "$work/then_live_state.json" \
  --png "$work/then_live_end.png" || fail "vonar-headless failed on the recording after the replay"
check_end "$work/then_live.txt" "$work/then_live_state.json" "$work/then_live_end.png" "replay, then live"

# ---- Second session: the closing animation's hold and the end screen -------------
start_vonar_with --record "$work/second.txt"
type_keys space
sleep 0.2
type_keys space
sleep 0.5
# "!" is read at one point of each main-loop pass: pressed until the panel
# is gone.
"$headless" --png "$work/ref_panel.png" Space Space idle:4 || fail "no panel reference"
panel_gone() {
  xwd -root -silent >"$work/now.xwd" && ! "$compare" "$work/now.xwd" "$work/ref_panel.png" >/dev/null 2>&1
}
for attempt in $(seq 40); do
  type_keys shift+1
  wait_until 1 panel_gone && break
done
panel_gone || fail "\"!\" did not start the closing animation"
sleep 6
type_keys space
sleep 1
type_keys space
expect_exit_status_0
"$headless" --script "$work/second.txt" --state "$work/second_state.json" \
  --png "$work/second_end.png" || fail "vonar-headless failed on the second recording"
check_end "$work/second.txt" "$work/second_state.json" "$work/second_end.png" "second session"
read_state "$work/second_state.json" && [ "${state_value[ended]}" = true ] ||
  fail "the replay of the second session did not end"

echo "record_window_test: all checks passed"
