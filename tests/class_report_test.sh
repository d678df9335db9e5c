#!/usr/bin/env bash
# tools/class-report on a small class: one row per recording in name order
# with its report's figures, a row with the error for a recording that does
# not replay (and status 1), the same table on one core as on all, and the
# same table from reports made apart (--combine).
#
#   bash tests/class_report_test.sh BUILD_DIR
set -uo pipefail

build_dir="$(cd "${1:?usage: class_report_test.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tool="$here/../tools/class-report"
export VONAR_HEADLESS="$build_dir/vonar-headless"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "class_report_test: FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/class" "$work/reports"
cp "$here/../examples/student_run.txt" "$work/class/anna.txt"
cp "$here/../examples/synchronise.txt" "$work/class/bert.txt"
cp "$here/../examples/close_too_early.txt" "$work/class/cor.txt"
echo "Space Space n g bogus" >"$work/class/dirk.txt"
echo "not a recording" >"$work/class/notes.md"

"$tool" "$work/class" "$work/class.csv" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "status $status with a bad recording, not 1"
grep -q "dirk.txt" "$work/err" || fail "the bad recording is not named on standard error"
[ "$(wc -l <"$work/class.csv")" -eq 5 ] || fail "not a header and four rows: $(cat "$work/class.csv")"
[ "$(cut -d, -f1 "$work/class.csv" | tr '\n' ' ')" = 'student "anna" "bert" "cor" "dirk" ' ] ||
  fail "rows not in name order: $(cut -d, -f1 "$work/class.csv" | tr '\n' ' ')"

# Each row holds its recording's report.
for name in anna bert cor; do
  "$VONAR_HEADLESS" --script "$work/class/$name.txt" --report "$work/reports/$name.json" ||
    fail "vonar-headless failed on $name"
  expected="$(jq -r '[.summary.closings, .summary.closed, .summary.trips, .summary.restarts] | map(tostring) | join(",")' "$work/reports/$name.json")"
  got="$(grep "^\"$name\"," "$work/class.csv" | awk -F, '{ print $3 "," $4 "," $7 "," $10 }')"
  [ "$got" = "$expected" ] || fail "$name: $got, its report says $expected"
done
grep -q '^"anna",.*,load_angle=1;switching_current=1,$' "$work/class.csv" || fail "anna's trip causes: $(grep anna "$work/class.csv")"
grep -q '^"bert",[^,]*,1,1,0,0,0,' "$work/class.csv" || fail "bert closed once without a trip: $(grep bert "$work/class.csv")"
grep -q '^"dirk",,,,,,,,,,,,".*bogus' "$work/class.csv" || fail "dirk's row does not give the error"

"$tool" -j 1 "$work/class" >"$work/one_core.csv" 2>/dev/null
cmp -s "$work/one_core.csv" "$work/class.csv" || fail "one job gives another table than all cores"

"$tool" --combine "$work/reports" >"$work/combined.csv" || fail "--combine failed"
grep -v '^"dirk"' "$work/class.csv" | cmp -s - "$work/combined.csv" ||
  fail "--combine gives another table: $(cat "$work/combined.csv")"

"$tool" "$work/empty-$RANDOM" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing folder is not refused with status 2"
"$tool" -j 0 "$work/class" >/dev/null 2>&1
[ $? -eq 2 ] || fail "-j 0 is not refused with status 2"

[ "$failures" -eq 0 ] || exit 1
echo "class_report_test: every row as its report says"
