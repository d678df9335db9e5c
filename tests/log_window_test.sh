#!/usr/bin/env bash
# vonar --log on a real X server: a replay of a student's run prints the
# student's log, line for line the lines of vonar-headless's report, and the
# run ends in the same state and picture with the log as without it.
#
#   bash tests/log_window_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: log_window_test.sh BUILD_DIR}"
program="$build_dir/vonar"
headless="$build_dir/vonar-headless"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

fail() {
  echo "log_window_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
require_x_tools
command -v jq >/dev/null || fail "jq is missing (scripts/install-deps)"
[ -x "$program" ] || fail "$program has not been built"
start_xvfb

script="$here/../examples/student_run.txt"
"$headless" --script "$script" --report "$work/report.json" || fail "vonar-headless failed"
# The report's lines, as --log prints them: "[12,4 s] text".
jq -r '.log[] | "[" + (.time_s * 10 | round / 10 | tostring | sub("\\."; ",") |
  if test(",") then . else . + ",0" end) + " s] " + .text' "$work/report.json" >"$work/expected"
[ -s "$work/expected" ] || fail "the report holds no log"

# The same run shown in the window, fast, with and without the log, each
# recorded so that its end state can be compared.
run_window() {  # NAME, then options
  local name="$1"
  shift
  SDL_AUDIODRIVER=dummy timeout 60 "$program" --window --replay "$script" --speed 1000 \
    --record "$work/$name.txt" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    fail "vonar $* failed: $(cat "$work/$name.err")"
}
run_window with_log --log
run_window without_log
diff "$work/expected" "$work/with_log.out" >"$work/diff" ||
  fail "the log differs from the report's: $(cat "$work/diff")"
[ ! -s "$work/without_log.out" ] || fail "without --log something was printed: $(cat "$work/without_log.out")"
for name in with_log without_log; do
  grep '^# end ' "$work/$name.txt" >"$work/$name.end" || fail "$name: the recording has no end"
done
diff "$work/with_log.end" "$work/without_log.end" >/dev/null ||
  fail "the log changed the run's end: $(cat "$work/with_log.end" "$work/without_log.end")"

# A criteria set by name or file; a bad one is refused before the window opens.
run_window relay --log --criteria relay
printf 'name = strict\nslip_hz = 0 0.01\nvoltage_difference_pct = 0 1\nphase_angle_deg = -2 2\n' \
  >"$work/strict_set.txt"
run_window strict --log --criteria "$work/strict_set.txt"
grep -q "te ruw" "$work/strict.out" || fail "the strict set passed the closing: $(cat "$work/strict.out")"
"$program" --replay "$script" --log --criteria no-such-set >/dev/null 2>"$work/bad.err"
[ $? -eq 2 ] || fail "an unknown criteria set was not refused with status 2"
"$program" --criteria relay >/dev/null 2>&1
[ $? -eq 2 ] || fail "--criteria without --log was not refused"
echo "log_window_test: the log is the report's, and the run the same with it as without it"
