#!/usr/bin/env bash
# The student guide against the program. examples/guide.txt holds one token
# for each numbered step of the guide in README.md and docs/handleiding.md;
# played to the end it leaves the machine paralleled and loaded without a
# trip, each step leaves the values its text names, and the guide's warnings
# and loading limits hold as written.
#
#   bash tests/guide_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: guide_test.sh BUILD_DIR}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
tool="$(cd "$build_dir" && pwd)/vonar-headless"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
[ -x "$tool" ] || { echo "guide_test: $tool has not been built" >&2; exit 1; }
command -v jq >/dev/null || { echo "guide_test: jq is missing (scripts/install-deps)" >&2; exit 1; }
source "$here/state_json.sh"

failures=0
fail() { echo "guide_test: FAIL: $*" >&2; failures=$((failures + 1)); }

# The tokens of the guide, comments left out.
read -r -a guide <<<"$(sed 's/#.*//' "$root/examples/guide.txt" | tr '\n' ' ')"

# Numbered steps of a section: lines "N. " from the heading to the next one.
count_steps() {  # FILE HEADING
  awk -v heading="$2" '
    $0 == heading { inside = 1; next }
    /^#/ { inside = 0 }
    inside && /^[0-9]+\. / { ++n }
    END { print n + 0 }' "$1"
}
steps_readme="$(count_steps "$root/README.md" "## How to synchronise, step by step")"
steps_dutch="$(count_steps "$root/docs/handleiding.md" "## Stap voor stap")"
[ "${#guide[@]}" -gt 0 ] || fail "examples/guide.txt holds no tokens"
[ "$steps_readme" = "${#guide[@]}" ] ||
  fail "README.md's guide has $steps_readme steps, examples/guide.txt ${#guide[@]} tokens"
[ "$steps_dutch" = "${#guide[@]}" ] ||
  fail "docs/handleiding.md's guide has $steps_dutch steps, examples/guide.txt ${#guide[@]} tokens"
# The script's comments number its tokens 1, 2, ... in order.
numbers="$(grep -v '^#' "$root/examples/guide.txt" | grep -o '# [0-9]*\.' | tr -dc '0-9\n' | tr '\n' ' ')"
[ "$numbers" = "$(seq -s ' ' 1 "${#guide[@]}") " ] || fail "examples/guide.txt's comments number its steps $numbers"

script=""
run() {  # TOKENS...
  script="$*"
  state_value=()
  (cd "$work" && "$tool" --state "$work/state.json" "$@") >/dev/null 2>"$work/err" ||
    { fail "vonar-headless failed on '$script': $(head -1 "$work/err")"; return; }
  read_state "$work/state.json" || fail "after '$script': the state report cannot be read"
}
field() { echo "${state_value[$1]:-}"; }
# CONDITION on a field: "= V" (to within 0.05, the readouts' last digit),
# ">= V" or "<= V".
expect() {  # WHERE NAME OP VALUE
  local got
  got="$(field "$2")"
  awk -v a="$got" -v op="$3" -v b="$4" 'BEGIN {
      if (a !~ /^-?[0-9.e+-]+$/) exit 1
      if (op == "=") exit !(a - b < 0.05 && b - a < 0.05)
      if (op == ">=") exit !(a >= b)
      if (op == "<=") exit !(a <= b)
      exit 1 }' || fail "$1: $2 is $got, the guide says $3 $4"
}
first() { echo "${guide[@]:0:$1}"; }  # the tokens of steps 1 to N

# What each step leaves, as its text says (step: field, condition, value).
while read -r step name op value; do
  case "$step" in ''|'#'*) continue ;; esac
  # shellcheck disable=SC2046
  run $(first "$step") idle:2
  expect "after step $step" "$name" "$op" "$value"
done <<'EOF'
3 grid_on = 1
3 grid_voltage = 400
3 grid_frequency = 50
4 generator_on = 1
4 gen_emf = 0
5 speed_setpoint = 50
6 gen_emf = 405.75
8 gen_emf = 405.9
7 lamp_brightness = 22
7 synchroscope_angle = 0.698
8 speed_setpoint = 50.02
9 lamp_brightness <= 0
9 synchroscope_angle <= 0.01
10 coupling_closed = 1
11 stator_current = 17.6
12 active_power = 40.4
12 stator_current = 58.3
12 power_factor >= 0.9995
13 in_vector_screen = 1
EOF

# The whole guide: paralleled and loaded, no trip, no beep.
run "${guide[@]}"
for check in "restarts = 0" "beeps = 0" "coupling_closed = 1" "grid_on = 1" "generator_on = 1" \
    "in_vector_screen = 0" "active_power = 40.4" "power_factor >= 0.9995" "stator_current = 58.3"; do
  # shellcheck disable=SC2086
  expect "at the end of the guide" $check
done

# Closing at step 7, at exactly 50.0 Hz, trips; the grid comes back in, the
# generator is out, the turbine and the excitation at their start.
# shellcheck disable=SC2046
run $(first 7) S idle:4
for check in "restarts = 1" "grid_on = 1" "generator_on = 0" "speed_setpoint = 0" "excitation = 0.0001"; do
  # shellcheck disable=SC2086
  expect "Shift+S at step 7" $check
done

# The loading limits, from the end of step 12: KEYS, then trip or no trip and
# what the guide says of the machine then.
while IFS='|' read -r keys outcome checks; do
  case "$keys" in ''|'#'*) continue ;; esac
  # shellcheck disable=SC2046,SC2086
  run $(first 12) $keys idle:2
  if [ "$outcome" = trip ]; then
    expect "'$keys' after step 12" restarts = 1
    expect "'$keys' after step 12" grid_on = 1
  else
    expect "'$keys' after step 12" restarts = 0
  fi
  set -f
  # shellcheck disable=SC2086
  set -- $checks
  set +f
  while [ $# -ge 3 ]; do
    expect "'$keys' after step 12" "$1" "$2" "$3"
    shift 3
  done
done <<'EOF'
]|holds|active_power = 60.4
] ]|trip|
t*14 ] ]|holds|active_power = 80.4 power_factor >= 0.9995 stator_current = 116.1
t*14 ] ] ]|trip|
i i|holds|active_power = 0.4
i i i|trip|
q*20|holds|load_angle = 1.3526
q*21|trip|
t*45|holds|stator_current <= 145
t*46|trip|
EOF

[ "$failures" -eq 0 ] || { echo "guide_test: $failures failures" >&2; exit 1; }
echo "guide_test: the guide's ${#guide[@]} steps end paralleled at 40.4 kW without a trip, and its numbers hold"
