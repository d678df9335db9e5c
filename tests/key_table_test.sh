#!/usr/bin/env bash
# Every line of the key tables in README.md and docs/handleiding.md, checked
# against the program with vonar-headless: each line's key column names its
# checks below, a line without a check fails, and so does a check whose line
# has gone from its table.
#
#   bash tests/key_table_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: key_table_test.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
readme="$here/../README.md"
tool="$(cd "$build_dir" && pwd)/vonar-headless"
same_picture="$(cd "$build_dir" && pwd)/same_picture"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for program in "$tool" "$same_picture"; do
  [ -x "$program" ] || { echo "key_table_test: $program has not been built" >&2; exit 1; }
done
command -v jq >/dev/null || { echo "key_table_test: jq is missing (scripts/install-deps)" >&2; exit 1; }
source "$here/state_json.sh"

failures=0
row=""
fail() { echo "key_table_test: FAIL: $row: $*" >&2; failures=$((failures + 1)); }

# Title and explanation screens, then grid and generator in, 50 Hz, about
# 406 V, 50.02 Hz, a wait for dark lamps and Shift+S: paralleled.
paralleled=(Space Space n g ']*50' 't*36' '[' '[' idle:1150 S idle:2)

script=""
run() {  # TOKENS...: the state after them in state_value
  script="$*"
  state_value=()
  if ! (cd "$work" && "$tool" --state "$work/state.json" --png "$work/screen.png" "$@") \
      >/dev/null 2>"$work/err"; then
    fail "vonar-headless failed on '$script': $(head -1 "$work/err")"
    return
  fi
  read_state "$work/state.json" || fail "after '$script': the state report cannot be read"
}
field() { echo "${state_value[$1]:-}"; }           # NAME: its value
palette_entry() { echo "${state_value[palette_$1]:-}"; }  # N: "r, g, b" of entry N
expect() {  # NAME VALUE: a field equal to VALUE (numbers to within 1e-5)
  local got
  got="$(field "$1")"
  if ! awk -v a="$got" -v b="$2" 'BEGIN { d = a - b; if (a == b || (d < 1e-5 && d > -1e-5)) exit 0; exit 1 }'; then
    fail "after '$script': $1 is $got, not $2"
  fi
}
plant_summary() {  # the switches, set-points and counters of the state
  local f out=""
  for f in grid_on generator_on coupling_closed speed_setpoint excitation in_vector_screen beeps restarts ended; do
    out+="$f=$(field "$f") "
  done
  echo "$out"
}
expect_unchanged() {  # SUMMARY: the state's summary equals SUMMARY
  local now
  now="$(plant_summary)"
  [ "$now" = "$1" ] || fail "after '$script': $now instead of $1"
}

check_grid() {
  run Space Space n idle:2
  expect grid_on 1; expect grid_frequency 50; expect grid_voltage 400
  run Space Space n idle:2 F9 idle:2
  expect grid_on 0; expect grid_frequency 0
}
check_generator() {
  run Space Space g idle:2
  expect generator_on 1
  run Space Space g ']*5' F8 idle:2
  expect generator_on 0; expect speed_setpoint 0
}
check_more_power() {
  run Space Space g '[' idle:2
  expect speed_setpoint 0.01
  run Space Space g ']' idle:2
  expect speed_setpoint 1
}
check_less_power() {
  run Space Space g ']*5' o idle:2
  expect speed_setpoint 4.99
  run Space Space g ']*5' i idle:2
  expect speed_setpoint 4
}
check_more_excitation() {
  run Space Space g r idle:2
  expect excitation 0.000115
  run Space Space g t idle:2
  expect excitation 0.0016
}
check_less_excitation() {
  run Space Space g 't*2' w idle:2
  expect excitation 0.003085
  run Space Space g 't*2' q idle:2
  expect excitation 0.0016
}
check_parallel_switch() {
  run "${paralleled[@]}"
  expect coupling_closed 1; expect beeps 0; expect restarts 0
  run Space Space n g ']*47' 't*36' S idle:2  # 47 Hz: outside the window
  expect coupling_closed 0; expect beeps 1; expect restarts 0
  run Space Space n g ']*50' 't*32' S idle:2  # 360 V: outside the window
  expect coupling_closed 0; expect beeps 1; expect restarts 0
  run Space Space g ']*50' 't*36' S idle:2  # the grid out: nothing, no beep
  expect coupling_closed 0; expect beeps 0; expect restarts 0
  run Space Space n S idle:2  # the generator out: nothing, no beep
  expect coupling_closed 0; expect beeps 0; expect restarts 0
  run "${paralleled[@]}" F10 idle:2
  expect coupling_closed 0; expect generator_on 1; expect grid_on 1
  # At exactly 50 Hz the lamps stand at half brightness: closing trips, and
  # the grid comes back in.
  run Space Space n g ']*50' 't*36' idle:2 S idle:4
  expect restarts 1; expect grid_on 1; expect coupling_closed 0; expect generator_on 0
}
check_switching_out_refused() {
  run "${paralleled[@]}" F8 F9 idle:2
  expect coupling_closed 1; expect generator_on 1; expect grid_on 1
  run "${paralleled[@]}" F10 F8 F9 idle:2
  expect coupling_closed 0; expect generator_on 0; expect grid_on 0
}
check_vector_diagram() {
  run Space Space n g ']*50' 't*36' F4 idle:2  # not paralleled: nothing
  expect in_vector_screen 0
  run "${paralleled[@]}" F4 idle:2
  expect in_vector_screen 1
  local k sp exc
  for k in q w r t i o '[' ']'; do
    case "$k" in
      q) sp=50.02; exc=0.0526 ;; w) sp=50.02; exc=0.054085 ;;
      r) sp=50.02; exc=0.054115 ;; t) sp=50.02; exc=0.0556 ;;
      i) sp=49.02; exc=0.0541 ;; o) sp=50.01; exc=0.0541 ;;
      '[') sp=50.03; exc=0.0541 ;; ']') sp=51.02; exc=0.0541 ;;
    esac
    [ "$k" = i ] && continue  # 20 kW less would be reverse power: a trip
    run "${paralleled[@]}" F4 idle:2 "$k" idle:2
    expect in_vector_screen 1; expect speed_setpoint "$sp"; expect excitation "$exc"
  done
  run "${paralleled[@]}" ']' F4 idle:2 i idle:2
  expect in_vector_screen 1; expect speed_setpoint 50.02
  run "${paralleled[@]}" F4 idle:2 c idle:2
  expect in_vector_screen 0; expect coupling_closed 1; expect restarts 0
}
check_help() {
  run Space Space idle:4
  cp "$work/screen.png" "$work/panel.png"
  run Space Space F6 idle:4
  "$same_picture" "$work/screen.png" "$work/panel.png" 2>/dev/null && fail "F6 showed no help texts"
  run Space Space F6 idle:2 F5 idle:4
  "$same_picture" "$work/screen.png" "$work/panel.png" || fail "F5 did not take the help texts away"
}
check_end_screen() {
  local k
  for k in Space Enter Esc; do
    run Space Space F1 idle:10 "$k" idle:300
    expect ended true
  done
  run Space Space F1 idle:300
  expect ended false
  for k in n g '[' ']' o i r t w q S F1 F4 F5 F6 F8 F9 F10; do
    run Space Space F1 idle:10 "$k" idle:300
    expect ended false
  done
  run Space Space F1 idle:10 n g ']' ']' idle:300
  expect grid_on 1; expect generator_on 1; expect speed_setpoint 2; expect ended false
}
check_closing_animation() {
  # The amber of the beer is palette entry 4, set by the animation only.
  local lost=0 phase
  for phase in idle:2 idle:3; do
    run Space Space "$phase" '!' idle:4
    [ "$(palette_entry 4)" = "55, 40, 2" ] || lost=1
    run Space Space "$phase" '!' '!' idle:4
    [ "$(palette_entry 4)" = "55, 40, 2" ] || fail "'$script' did not start the closing animation"
  done
  [ "$lost" = 1 ] || fail "a single Shift+1 was never lost"
  run Space Space '!' '!' idle:10 Space idle:700
  expect ended false
  run Space Space '!' '!' idle:10 Space idle:700 Space idle:300
  expect ended true
  run Space Space '!' '!' idle:10 n idle:700 Space idle:700
  expect ended false; expect grid_on 1
  run Space Space '!' '!' idle:10 F1 idle:20 Space idle:300
  expect ended true
}
check_shift_k() {
  local lost=0 phase
  for phase in idle:2 idle:3; do
    run Space Space "$phase" K idle:4
    [ "$(field ended)" = true ] || lost=1
    run Space Space "$phase" K K idle:4
    expect ended true
  done
  [ "$lost" = 1 ] || fail "a single Shift+K was never lost"
  run Space Space k k k idle:4
  expect ended false
}
check_locks() {
  local lock k before
  for lock in Caps Num; do
    run Space Space "$lock" n g idle:2
    expect grid_on 0; expect generator_on 0
    run Space Space g ']*50' 't*36' "$lock" idle:2
    before="$(plant_summary)"
    for k in n '[' ']' o i r t w q S; do
      run Space Space g ']*50' 't*36' "$lock" "$k" idle:2
      expect_unchanged "$before"
    done
    # The F-keys still act.
    run Space Space n g "$lock" F8 F9 idle:2
    expect grid_on 0; expect generator_on 0
    run Space Space "$lock" F1 idle:10 Space idle:300
    expect ended true
    # Shift+1 still starts the closing animation.
    run Space Space "$lock" '!' '!' idle:4
    [ "$(palette_entry 4)" = "55, 40, 2" ] || fail "'$script' did not start the closing animation"
    # On the vector diagram the keys are read as characters.
    run "${paralleled[@]}" F4 idle:2 "$lock" ']' idle:2
    expect speed_setpoint 51.02
    run "${paralleled[@]}" F4 idle:2 "$lock" t idle:2
    if [ "$lock" = Caps ]; then expect excitation 0.0541; else expect excitation 0.0556; fi
    run "${paralleled[@]}" F4 idle:2 "$lock" c idle:2
    if [ "$lock" = Caps ]; then expect in_vector_screen 1; else expect in_vector_screen 0; fi
  done
  run Space Space Num K K idle:4
  expect ended true
  run Space Space Caps K K idle:4
  expect ended false
}
check_caps_k() {
  local lost=0 phase
  for phase in idle:2 idle:3; do
    run Space Space Caps "$phase" k idle:4
    [ "$(field ended)" = true ] || lost=1
    run Space Space Caps "$phase" k k idle:4
    expect ended true
  done
  [ "$lost" = 1 ] || fail "a single k was never lost"
}

# The key column of each line of README.md's table, and its checks.
declare -A readme_checks=(
  ["N / F9"]=check_grid
  ["G / F8"]=check_generator
  ['`[` / `]`']=check_more_power
  ["O / I"]=check_less_power
  ["R / T"]=check_more_excitation
  ["W / Q"]=check_less_excitation
  ["Shift+S / F10"]=check_parallel_switch
  ["F8 or F9 while paralleled"]=check_switching_out_refused
  ["F4, then C"]=check_vector_diagram
  ["F6 / F5"]=check_help
  ["F1"]=check_end_screen
  ['Shift+1 (`!`)']=check_closing_animation
  ["Shift+K"]=check_shift_k
  ["Caps Lock or Num Lock on"]=check_locks
  ["K with Caps Lock on"]=check_caps_k
)
# The shorter table of the Dutch student guide; its G line also says that
# F8 and F9 are refused while paralleled.
declare -A dutch_checks=(
  ["N / F9"]=check_grid
  ["G / F8"]="check_generator check_switching_out_refused"
  ['`[` / `]`']=check_more_power
  ["O / I"]=check_less_power
  ["R / T"]=check_more_excitation
  ["W / Q"]=check_less_excitation
  ["Shift+S / F10"]=check_parallel_switch
  ["F4, dan C"]=check_vector_diagram
  ["F6 / F5"]=check_help
  ["F1"]=check_end_screen
)

declare -A outcome=()  # each check is run once: ok or failed
run_check() {  # FUNCTION
  if [ -z "${outcome[$1]+x}" ]; then
    local before=$failures
    "$1"
    if [ "$failures" = "$before" ]; then outcome[$1]=ok; else outcome[$1]=failed; fi
  fi
  [ "${outcome[$1]}" = ok ]
}

# FILE HEADING CHECKS: every line of the table under HEADING has its checks,
# and every key of CHECKS has its line.
check_table() {
  local file="$1" heading="$2" line in_table=0 lines=0 fn all_ok key
  local -n table_checks="$3"
  local -A seen=()
  while IFS= read -r line; do
    if [ "$line" = "$heading" ]; then in_table=1; continue; fi
    case "$line" in '## '*) in_table=0; continue ;; esac
    [ "$in_table" = 1 ] || continue
    case "$line" in '|---'*) continue ;; '| '*) ;; *) continue ;; esac
    row="${line#| }"
    row="${row%% | *}"
    case "$row" in Key|Toets) continue ;; esac
    lines=$((lines + 1))
    row="$(basename "$file"): $row"
    key="${row#*: }"
    if [ -z "${table_checks[$key]+x}" ]; then
      fail "no check for this line of the key table"
      continue
    fi
    seen[$key]=1
    all_ok=1
    for fn in ${table_checks[$key]}; do run_check "$fn" || all_ok=0; done
    [ "$all_ok" = 1 ] && echo "key_table_test: ok: $row"
  done <"$file"
  row="$(basename "$file")"
  [ "$lines" -gt 0 ] || fail "no key table found under '$heading'"
  for key in "${!table_checks[@]}"; do
    [ -n "${seen[$key]+x}" ] || fail "the line '$key' is missing from the key table"
  done
  total_lines=$((total_lines + lines))
}

total_lines=0
check_table "$readme" "## Keys" readme_checks
check_table "$here/../docs/handleiding.md" "## De toetsen" dutch_checks

[ "$failures" -eq 0 ] || { echo "key_table_test: $failures failures" >&2; exit 1; }
echo "key_table_test: all $total_lines lines of the key tables in README.md and docs/handleiding.md hold"
