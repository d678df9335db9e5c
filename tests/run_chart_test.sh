#!/usr/bin/env bash
# vonar-report chart: a trace and a recording drawn as PNG and SVG of the
# size asked; a bad trace (status 2) or a recording that fails (status 1)
# leaves no chart and an existing one as it was, and so does a drawing
# that fails (PLplot without its drivers); an output that cannot be written
# is status 1, and the input is never its own output.
#
#   bash tests/run_chart_test.sh BUILD_DIR
set -uo pipefail

build_dir="$(cd "${1:?usage: run_chart_test.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
report="$build_dir/vonar-report"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "run_chart_test: FAIL: $*" >&2; failures=$((failures + 1)); }
# A PNG's width and height from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 "x" $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'; }

"$build_dir/vonar-headless" --script "$here/../examples/student_run.txt" --trace "$work/run.csv" ||
  fail "vonar-headless could not make the trace"

"$report" chart "$work/run.csv" "$work/run.png" || fail "the chart of a trace: status $?"
[ "$(png_size "$work/run.png")" = 1600x1200 ] || fail "the chart is $(png_size "$work/run.png"), not 1600x1200"
"$report" chart --size 800x600 "$here/../examples/student_run.txt" "$work/small.png" ||
  fail "the chart of a recording: status $?"
[ "$(png_size "$work/small.png")" = 800x600 ] || fail "--size 800x600 gave $(png_size "$work/small.png")"
"$report" chart "$work/run.csv" "$work/run.SVG" || fail "an SVG chart: status $?"
head -c 200 "$work/run.SVG" | grep -q "<svg" && tail -c 20 "$work/run.SVG" | grep -q "</svg>" ||
  fail "run.SVG is not a whole SVG picture"

# Failures keep the chart that was there.
cp "$work/run.png" "$work/good.png"
keeps() {  # STATUS WHAT COMMAND...: the command ends with STATUS and good.png stays
  local status="$1" what="$2"
  shift 2
  "$@" 2>"$work/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$what: status $got, not $status ($(head -n 1 "$work/err"))"
  cmp -s "$work/good.png" "$work/run.png" || fail "$what replaced the chart"
  [ -s "$work/err" ] || fail "$what says nothing"
  cp "$work/good.png" "$work/run.png"
}
head -n 1 "$work/run.csv" >"$work/header-only.csv"
keeps 2 "a trace without rows" "$report" chart "$work/header-only.csv" "$work/run.png"
sed '5s/,0,/,x,/' "$work/run.csv" >"$work/bad.csv"
keeps 2 "a trace with a bad field" "$report" chart "$work/bad.csv" "$work/run.png"
printf 'Space Space n g bogus\n' >"$work/bogus.txt"
keeps 1 "a recording with a bad token" "$report" chart "$work/bogus.txt" "$work/run.png"
printf 'Space Space shot:%s n\n' "$work/run.png" >"$work/shot.txt"
keeps 1 "a recording with a shot" "$report" chart "$work/shot.txt" "$work/run.png"
keeps 1 "PLplot without its drivers" env PLPLOT_DRV_DIR="$work/no-drivers" \
  "$report" chart "$work/run.csv" "$work/run.png"
keeps 2 "a missing input" "$report" chart "$work/missing.csv" "$work/run.png"
keeps 2 "a folder as input" "$report" chart "$work" "$work/run.png"
"$report" chart "$work/run.csv" "$work/no-such-folder/run.png" 2>/dev/null
[ $? -eq 1 ] || fail "an output in a missing folder is not status 1"
cp "$work/run.csv" "$work/same.png"
"$report" chart "$work/same.png" "$work/same.png" 2>/dev/null
[ $? -eq 2 ] && cmp -s "$work/run.csv" "$work/same.png" || fail "the chart overwrote its input"
[ -z "$(find "$work" -name '.*')" ] || fail "a temporary file is left: $(find "$work" -name '.*')"

[ "$failures" -eq 0 ] || exit 1
echo "run_chart_test: charts drawn, failures leave them as they were"
