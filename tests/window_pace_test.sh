#!/usr/bin/env bash
# The student's time that the reports count is the window's real pace on
# every screen: vonar --replay at speed 1 of a script that dwells on the
# title, the explanation, the panel with the lamps beating, the vector
# diagram, the closing animation and the end screen, each dwell timed from
# the window's own lines (VONAR_REPORT_FRAMES: each step of the replay with
# the monotonic time it began), against what vonar-headless --report counts
# for it: within 1 %.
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
echo "window_pace_test: all checks passed"
