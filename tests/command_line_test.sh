#!/usr/bin/env bash
# The command-line conventions of the programs: --help prints the usage to
# standard output with status 0; --version prints the name and the
# project's version with status 0; an unknown option, a flag given a value
# and a stray argument print one line and the usage (the opening lines of
# the --help text) to standard error with status 2; a help text that cannot
# be written is a failure, not a success.
#
#   bash tests/command_line_test.sh BUILD_DIR
set -uo pipefail

build_dir="${1:?usage: command_line_test.sh BUILD_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "command_line_test: FAIL: $*" >&2
  failures=$((failures + 1))
}

version="$(sed -n 's/.*kProgramVersion = "\([^"]*\)".*/\1/p' "$build_dir/generated/vonar_version.h")"
[ -n "$version" ] || { echo "command_line_test: no version in $build_dir/generated/vonar_version.h" >&2; exit 1; }

# Runs program $1 with the other arguments, without a display (none of these
# need one); sets status, out and err.
run() {
  local program="$1"
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY "$build_dir/$program" "$@" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# The conventions every program keeps; $1 is its name in the build folder.
check_conventions() {
  local name="$1" usage
  [ -x "$build_dir/$name" ] || { fail "$name has not been built"; return; }

  run "$name" --help
  [ "$status" -eq 0 ] || fail "$name --help: status $status"
  [[ "$out" == "usage: $name"* ]] || fail "$name --help: no usage line on standard output: $out"
  [ -z "$err" ] || fail "$name --help wrote to standard error: $err"
  usage="$out"

  run "$name" --version
  [ "$status" -eq 0 ] || fail "$name --version: status $status"
  [ "$out" = "$name $version" ] || fail "$name --version printed '$out', expected '$name $version'"
  [ -z "$err" ] || fail "$name --version wrote to standard error: $err"

  local bad
  for bad in --no-such-option --help=yes --version=1; do
    run "$name" "$bad"
    [ "$status" -eq 2 ] || fail "$name $bad: status $status, expected 2"
    [ -z "$out" ] || fail "$name $bad wrote to standard output: $out"
    [[ "$(head -n 1 "$work/err")" == "$name: "* ]] ||
      fail "$name $bad: first line does not name the program: $(head -n 1 "$work/err")"
    # The usage: the opening lines of the --help text, at least the usage line.
    local rest
    rest="$(tail -n +2 "$work/err")"
    [[ "$rest" == "usage: $name"* && "$usage" == "$rest"* ]] ||
      fail "$name $bad: the line is not followed by the usage: $err"
  done

  if [ -w /dev/full ]; then
    "$build_dir/$name" --help >/dev/full 2>"$work/err" </dev/null
    status=$?
    [ "$status" -ne 0 ] || fail "$name --help >/dev/full reported success"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$name --help >/dev/full: $(cat "$work/err")"
  fi
}

check_conventions vonar-headless

# vonar: the window program (absent from builds without SDL). Its options
# take no value and it takes no arguments.
if grep -q '^VONAR_BUILD_SDL:BOOL=ON' "$build_dir/CMakeCache.txt"; then
  check_conventions vonar
  for bad in --window=yes --fullscreen= panel -w; do
    run vonar "$bad"
    [ "$status" -eq 2 ] || fail "vonar $bad: status $status, expected 2"
    [ "$(head -n 1 "$work/err" | grep -c "^vonar: ")" -eq 1 ] || fail "vonar $bad: $err"
  done
  run vonar --window --help
  [ "$status" -eq 0 ] && [[ "$out" == "usage: vonar"* ]] || fail "vonar --window --help: $status"
fi

[ "$failures" -eq 0 ] || exit 1
echo "command_line_test: all checks passed"
