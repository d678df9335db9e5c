#!/usr/bin/env bash
# The class report's speed against bare parallel replays, measured in one
# run (not run by scripts/test): 200 recordings of about ten minutes of a
# student's time each (a header, then refused closings, closings that trip,
# good ones, loading and trips, in an order of their own), replayed by
#   xargs -P N vonar-headless --script F --report /dev/null
# and by
#   vonar-report class -j N -o /dev/null FOLDER
# in turns, at 1, 4 and all processors, REPEAT times each (default 3); the
# table gives the medians and their ratio (the goal: at most 1.2).
#
#   bash bench/class_report_timing.sh BUILD_DIR [REPEAT]
set -euo pipefail

build_dir="$(cd "${1:?usage: class_report_timing.sh BUILD_DIR [REPEAT]}" && pwd)"
repeat="${2:-3}"
headless="$build_dir/vonar-headless"
report="$build_dir/vonar-report"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
class="$work/class"
mkdir "$class"

# Pieces of a session; each recording strings 24 of them together.
pieces=(
  "n g ]*47 t*36 idle:200 S idle:100 ]*3 idle:50 S idle:300"
  "n g ]*50 t*36 [ [ idle:1150 S idle:200 ]*2 [*48 t*8 r*38 idle:3000 ]*3 idle:400"
  "n g ]*50 t*36 [ [ idle:1150 S idle:200 ]*2 idle:2000 F10 idle:300 g idle:100"
  "n g ]*50 t*36 [ [ [ idle:600 S idle:200 ] idle:1500 I*3 idle:300"
  "n g ]*61 idle:500"
  "n g ]*50 t*70 idle:500"
)
for i in $(seq -w 1 200); do
  {
    echo "# vonar 2.5.0 recording, 2026-12-25 21:06:53 UTC"
    echo "# Replay: vonar --replay FILE (in the window) or vonar-headless --script FILE"
    echo "# student: Student $i"
    echo "Space Space"
    for k in $(seq 0 23); do echo "${pieces[$(( (10#$i * 7 + k * 5) % ${#pieces[@]} ))]}"; done
    echo '# end state {"ended": false}'
  } >"$class/student_$i.txt"
done
"$headless" --script "$class/student_001.txt" --report "$work/one.json"
seconds="$(grep -o '"duration_s": [0-9.]*' "$work/one.json" | tail -n 1 | cut -d' ' -f2)"

time_of() {  # COMMAND...: its wall time in seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
bare() { find "$class" -name '*.txt' -print0 | xargs -0 -P "$1" -I{} "$headless" --script {} --report /dev/null; }
classed() { "$report" class -j "$1" -o /dev/null "$class"; }

all="$(nproc)"
echo "200 recordings of ${seconds} s of the student's time each; $all processors; $repeat runs each, in turns"
printf '%-6s %-12s %-12s %s\n' jobs bare class ratio
for jobs in 1 4 "$all"; do
  : >"$work/bare.times" && : >"$work/class.times"
  for _ in $(seq 1 "$repeat"); do
    time_of bare "$jobs" >>"$work/bare.times"
    time_of classed "$jobs" >>"$work/class.times"
  done
  b="$(median <"$work/bare.times")"
  c="$(median <"$work/class.times")"
  awk -v j="$jobs" -v b="$b" -v c="$c" 'BEGIN { printf "%-6s %-12s %-12s %.2f\n", j, sprintf("%.2f s", b), sprintf("%.2f s", c), c / b }'
done
