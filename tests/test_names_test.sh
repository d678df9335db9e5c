#!/usr/bin/env bash
# Every CTest name is short and the same from build to build: at most 120
# characters, no printed parameter value ("# GetParam() = ..."), no bytes of
# an object, and no bare case number where a parameterised case should
# carry a name of its own (give the suite a name generator).
#
#   bash tests/test_names_test.sh BUILD_DIR
set -uo pipefail
build_dir="${1:?usage: test_names_test.sh BUILD_DIR}"
names="$(ctest --test-dir "$build_dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')"
[ -n "$names" ] || { echo "test_names_test: ctest lists no tests in $build_dir" >&2; exit 1; }
bad=0
while IFS= read -r name; do
  problem=""
  if [ "${#name}" -gt 120 ]; then problem="longer than 120 characters (${#name})"
  elif [[ "$name" == *"#"* || "$name" == *"GetParam"* ]]; then problem="holds a printed parameter value"
  elif [[ "$name" =~ byte\ object|0x[0-9a-fA-F]{6,} ]]; then problem="holds object bytes or an address"
  elif [[ "$name" =~ /[0-9]+$ ]]; then problem="ends in a bare case number: the suite needs a name generator"
  elif [[ "$name" =~ [[:space:]] ]]; then problem="holds white space"
  fi
  if [ -n "$problem" ]; then
    echo "test_names_test: FAIL: $name: $problem" >&2
    bad=$((bad + 1))
  fi
done <<<"$names"
[ "$bad" -eq 0 ] || { echo "test_names_test: $bad test names to mend" >&2; exit 1; }
echo "test_names_test: every test name short and stable"
