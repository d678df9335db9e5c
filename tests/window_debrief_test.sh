#!/usr/bin/env bash
# The debrief keys of a replay in the real window: examples/student_run.txt
# replayed at its pace, paused with Space, sent 10 s back with PageUp, then
# to the next event with N, one idle point on with Right. Wherever it stops
# (the window says where: VONAR_REPORT_FRAMES), the X screen shows the
# picture vonar-headless draws after as many idle points of the recording,
# pixel for pixel, and the window's title says where the replay stands.
#
#   bash tests/window_debrief_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: window_debrief_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
compare="$build_dir/compare_screenshot"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
recording="$here/../examples/student_run.txt"

fail() {
  echo "window_debrief_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
require_x_tools
command -v xprop >/dev/null || fail "xprop is missing (Debian package x11-utils)"
for program in "$vonar" "$headless" "$compare"; do
  [ -x "$program" ] || fail "$program has not been built"
done

# The tokens of the recording that its first $1 idle points play.
first_idle_points() {
  sed 's/#.*//' "$recording" | tr -s ' \t' '\n\n' | awk -v left="$1" '
    NF == 0 || left <= 0 { next }
    {
      token = $1; lasting = 1; stem = ""
      if (token ~ /^idle:[0-9]+$/) { lasting = substr(token, 6) + 0; stem = "idle:" }
      else if (token ~ /^shot:/) { lasting = 0 }
      else if (token ~ /.\*[0-9]+$/) {
        star = match(token, /\*[0-9]+$/)
        lasting = substr(token, star + 1) + 0; stem = substr(token, 1, star)
      }
      if (lasting <= left) { print token; left -= lasting; next }
      print stem left; left = 0
    }'
}

stops() { grep -c '^vonar: replay stopped after ' "$work/vonar.err"; }
# Waits for the replay's stop number $1 and prints its idle points.
stop_number() {
  wait_until 20 test "$(stops)" -ge "$1" || fail "the replay did not stop a ${1}th time"
  sed -n 's/^vonar: replay stopped after \([0-9]*\) idle points.*/\1/p' "$work/vonar.err" |
    sed -n "${1}p"
}
title() { xprop -id "$(xdotool search --name '^VONAR herhaling' | head -n 1)" _NET_WM_NAME; }

# The stop's picture on the screen against vonar-headless's after its idle points.
expect_stop() {  # NUMBER LABEL
  local idle_points
  idle_points="$(stop_number "$1")"
  first_idle_points "$idle_points" >"$work/part_$1.txt"
  "$headless" --script "$work/part_$1.txt" --png "$work/stop_$1.png" ||
    fail "$2: vonar-headless cannot replay the first $idle_points idle points"
  wait_until 10 screen_shows "$work/stop_$1.png" ||
    fail "$2, after $idle_points idle points: the window does not show vonar-headless's picture: $(cat "$work/compare.err")"
  title | grep -q 'gepauzeerd' || fail "$2: the title does not say the replay is paused: $(title)"
  echo "window_debrief_test: $2: after $idle_points idle points, the picture of vonar-headless; $(title | sed 's/.*= //')"
  stopped_at="$idle_points"
}

start_xvfb
start_vonar_with --replay "$recording"
# Into the good synchronisation at 12.4 s.
sleep 15
xdotool key space
expect_stop 1 "paused"
paused_at="$stopped_at"
[ "$paused_at" -gt 1300 ] || fail "paused after only $paused_at idle points"
xdotool key Prior
expect_stop 2 "10 s back"
# 10 s of the panel's idle points of 10 ms, give or take the closing's.
[ "$stopped_at" -lt $((paused_at - 900)) ] && [ "$stopped_at" -gt $((paused_at - 1100)) ] ||
  fail "10 s back from $paused_at idle points stopped after $stopped_at"
xdotool key n
expect_stop 3 "the next event"
xdotool key n
expect_stop 4 "the next event again"
xdotool key Right
expect_stop 5 "one idle point on"
xdotool key Escape
wait_until 10 vonar_ended || fail "Esc did not end the replay"
expect_exit_status_0
echo "window_debrief_test: all checks passed"
