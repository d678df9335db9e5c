#!/usr/bin/env bash
# The student's time that the reports count is the window's real pace on
# every screen: vonar --replay at speed 1 of a script that dwells on the
# title, the explanation, the panel with the lamps beating, the vector
# diagram, the closing animation and the end screen, each dwell timed from
# the window's own lines (VONAR_REPORT_FRAMES: each step of the replay with
# the monotonic time it began), against what vonar-headless --report counts
# for it: within 1 %. And in a live session, recorded, the title's and the
# vector diagram's waits for a key are counted in the recording as the time
# they lasted.
#
#   bash tests/window_pace_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: window_pace_test.sh BUILD_DIR}"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() {
  echo "window_pace_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
require_x_tools
command -v jq >/dev/null || fail "jq is missing (scripts/install-deps)"
for program in "$vonar" "$headless"; do
  [ -x "$program" ] || fail "$program has not been built"
done

# One token a line; each dwell is an idle:N on the screen named after it.
cat >"$work/dwells.txt" <<'EOF'
idle:150 title
Space
idle:150 explanation
Space
n
g
]*50
t*36
[
[
idle:1150 panel, the lamps beating
S
idle:2
]*2
[*48
t*8
r*38
idle:2
F4
idle:60 vector diagram
c
idle:10
!
idle:300 closing animation
F1
idle:600 end screen
Space
idle:100
EOF
sed 's/ .*//' "$work/dwells.txt" >"$work/script.txt"

# The student's time of the script's first $1 lines, as the report counts it.
report_time() {
  head -n "$1" "$work/script.txt" >"$work/part.txt"
  "$headless" --script "$work/part.txt" --report "$work/part.json" ||
    fail "vonar-headless cannot report on the first $1 lines"
  jq -r '.summary.duration_s' "$work/part.json"
}

start_xvfb
start_vonar_with --replay "$work/script.txt"
wait_until 120 vonar_ended || fail "the replay did not end"
expect_exit_status_0

# The monotonic time each step began, by its line.
declare -A began=()
while read -r step at; do
  began[$step]="$at"
done < <(sed -n 's/^vonar: replay step \([0-9]*\) .* at \([0-9.]*\) s$/\1 \2/p' "$work/vonar.err")
[ "${#began[@]}" -eq "$(wc -l <"$work/script.txt")" ] ||
  fail "the window reported ${#began[@]} steps of $(wc -l <"$work/script.txt"): $(head -c 2000 "$work/vonar.err")"

line=0
checked=0
while read -r token screen; do
  line=$((line + 1))
  [ -n "$screen" ] || continue
  window="$(awk -v a="${began[$line]}" -v b="${began[$((line + 1))]}" 'BEGIN { printf "%.3f", b - a }')"
  counted="$(awk -v a="$(report_time $((line - 1)))" -v b="$(report_time "$line")" \
    'BEGIN { printf "%.3f", b - a }')"
  awk -v w="$window" -v c="$counted" 'BEGIN { d = w - c; if (d < 0) d = -d; exit !(c > 2 && d <= 0.01 * c) }' ||
    fail "$screen ($token): the window took $window s, the report counts $counted s"
  echo "window_pace_test: $screen ($token): the window took $window s, the report counts $counted s"
  checked=$((checked + 1))
done <"$work/dwells.txt"
[ "$checked" -eq 6 ] || fail "only $checked dwells were checked"

# ---- A live session: the polls of a waiting screen, counted from the time waited
# The title waits for a key 6 s, the vector diagram 5 s; the recording's
# idle points there, at 20 and 50 ms each, against the time between the
# keys as this test sent them (within 2 %: the first frame is seen up to
# 50 ms late).
now() { date +%s.%N; }
expect_live_dwell() {  # LABEL TOKEN_BEFORE_OR_START TOKEN_AFTER SECONDS_EACH WAITED
  local counted
  counted="$(grep -v '^#' "$work/live.txt" | tr -s ' \n' '\n\n' | awk -v before="$2" -v after="$3" \
    -v each="$4" 'BEGIN { on = before == "" } before != "" && $0 == before { on = 1; n = 0; next }
      on && /^idle:/ { n += substr($0, 6) }
      on && $0 == after { print n * each; exit }')"
  awk -v c="$counted" -v w="$5" 'BEGIN { d = w - c; if (d < 0) d = -d; exit !(c > 2 && d <= 0.02 * w) }' ||
    fail "live, $1: the recording counts ${counted:-nothing} s where the window waited $5 s"
  echo "window_pace_test: live, $1: the recording counts $counted s, the window waited $5 s"
}
start_vonar_with --start "$here/../examples/lesson_on_grid_50kw.txt" --record "$work/live.txt"
xdotool key F4
sleep 0.5
shown_at="$(now)"
sleep 5
xdotool key c
left_at="$(now)"
sleep 0.3
xdotool key F1
sleep 1.5
xdotool key space
expect_exit_status_0
expect_live_dwell "vector diagram" F4 c 0.05 "$(awk -v a="$shown_at" -v b="$left_at" 'BEGIN { print b - a + 0.5 }')"
rm "$work/live.txt"
start_vonar_with --record "$work/live.txt"
shown_at="$(now)"
sleep 6
xdotool key space
left_at="$(now)"
sleep 0.3
xdotool key space
sleep 0.3
xdotool key F1
sleep 1.5
xdotool key space
expect_exit_status_0
expect_live_dwell "title" "" Space 0.02 "$(awk -v a="$shown_at" -v b="$left_at" 'BEGIN { print b - a }')"
echo "window_pace_test: all checks passed"
