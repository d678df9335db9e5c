#!/usr/bin/env bash
# Final pictures and states of the example scripts and of the edge scripts in
# tests/snapshots/cases.txt, against the ones kept beside them: any changed
# pixel, palette colour or state value fails (the pictures compared by their
# colour indices and palette, the states by their values as jq reads them,
# not by the files' bytes). With --update the kept files are written anew
# (after a deliberate change of what the program draws or computes).
#
#   bash tests/snapshot_test.sh BUILD_DIR [--update]
set -uo pipefail

build_dir="${1:?usage: snapshot_test.sh BUILD_DIR [--update]}"
update="${2:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
kept="$here/snapshots"
tool="$(cd "$build_dir" && pwd)/vonar-headless"
same_picture="$(cd "$build_dir" && pwd)/same_picture"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for program in "$tool" "$same_picture"; do
  [ -x "$program" ] || { echo "snapshot_test: $program has not been built" >&2; exit 1; }
done
command -v jq >/dev/null || { echo "snapshot_test: jq is missing (scripts/install-deps)" >&2; exit 1; }
source "$here/state_json.sh"

failures=0
check() {  # NAME, then the tool's arguments
  local name="$1"; shift
  (cd "$work" && "$tool" --png "$work/$name.png" --state "$work/$name.json" "$@") \
    >/dev/null 2>"$work/$name.err" || { echo "snapshot_test: $name: vonar-headless failed: $(head -1 "$work/$name.err")" >&2; failures=$((failures + 1)); return; }
  if [ "$update" = --update ]; then
    cp "$work/$name.png" "$work/$name.json" "$kept/"
    return
  fi
  local why
  if ! why="$("$same_picture" "$work/$name.png" "$kept/$name.png" 2>&1)"; then
    echo "snapshot_test: FAIL: $name.png differs from tests/snapshots/$name.png: ${why#same_picture: }" >&2
    failures=$((failures + 1))
  fi
  if ! why="$(state_difference "$work/$name.json" "$kept/$name.json")"; then
    echo "snapshot_test: FAIL: $name.json differs from tests/snapshots/$name.json:" >&2
    echo "$why" | head -n 5 | sed 's/^/  /' >&2
    failures=$((failures + 1))
  fi
}

for script in "$here"/../examples/*.txt; do
  check "example_$(basename "$script" .txt)" --script "$script"
done
while IFS= read -r line; do
  case "$line" in ''|'#'*) continue ;; esac
  name="${line%%:*}"
  read -r -a tokens <<<"${line#*:}"
  check "$name" "${tokens[@]}"
done <"$kept/cases.txt"

[ "$failures" -eq 0 ] || { echo "snapshot_test: $failures differences" >&2; exit 1; }
echo "snapshot_test: all pictures and states as kept"
