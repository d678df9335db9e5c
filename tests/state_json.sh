# Shared by the shell tests that read vonar-headless's state report (sourced,
# not run); the report is read by jq, never by cutting its text.
#
# read_state FILE: the report's values by name in state_value: the plant's
# fields, the run's counters (beeps, restarts, passes, ended) and palette
# entry N as palette_N ("r, g, b"). Fails if FILE is no state report.
#
# state_difference FILE KEPT: fails when the two reports hold other values
# (numbers compared exactly, as read), printing each value that differs.

declare -A state_value=()

read_state() {
  local listing name value
  state_value=()
  listing="$(jq -r '(.plant | to_entries[]), (del(.plant, .palette) | to_entries[]),
      (.palette | to_entries[] | {key: "palette_\(.key)", value: (.value | map(tostring) | join(", "))})
      | "\(.key)\t\(.value)"' "$1" 2>/dev/null)" || return 1
  while IFS=$'\t' read -r name value; do
    state_value[$name]="$value"
  done <<<"$listing"
  [ -n "${state_value[passes]+x}" ]
}

state_difference() {
  local differences
  differences="$(jq -rn --slurpfile got "$1" --slurpfile kept "$2" '
      if $got == $kept then empty
      else
        ($got[0]) as $g | ($kept[0]) as $k
        | [[$g, $k][] | paths(scalars)] | unique
        | map(. as $p | select(($g | try getpath($p) catch "?") != ($k | try getpath($p) catch "?")))
        | if length == 0 then "the reports differ in their structure"
          else .[] | . as $p
            | "\(map(tostring) | join(".")): \($g | try getpath($p) catch "?" | tojson), kept \($k | try getpath($p) catch "?" | tojson)"
          end
      end' 2>&1)" || { echo "cannot read $1 or $2 as JSON: $differences"; return 1; }
  [ -z "$differences" ] && return 0
  echo "$differences"
  return 1
}
