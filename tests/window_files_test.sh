#!/usr/bin/env bash
# What the window program vonar does with the files it is given, row by row
# of the ways a session's files can be got wrong:
# - --record FILE never replaces a file: not the script being replayed
#   (--record ./rec.txt --replay rec.txt), not a lesson behind a link
#   (--start lesson.txt --record link.txt), not an earlier recording; each
#   is refused at once with a message that says so, the file untouched;
# - --replay FIFO reads the pipe once, as it plays, and ends with it; a bad
#   token on the way ends it with status 2;
# - a file size limit (ulimit -f) does not kill vonar: the failed write of
#   the recording is reported, status 1, and no other file is left;
# - names in messages are escaped: no control character of a file name
#   reaches the terminal;
# - a session ended by closing the window (SDL's quit, which SIGTERM also
#   raises) records "ended": false, as its replay says.
#
#   bash tests/window_files_test.sh BUILD_DIR
set -uo pipefail

build_dir="$(cd "${1:?usage: window_files_test.sh BUILD_DIR}" && pwd)"
vonar="$build_dir/vonar"
headless="$build_dir/vonar-headless"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
lesson_source="$here/../examples/lesson_on_grid_50kw.txt"

fail() {
  echo "window_files_test: FAIL: $*" >&2
  exit 1
}

source "$here/x_session.sh"
source "$here/state_json.sh"
require_x_tools
command -v jq >/dev/null || fail "jq is missing (scripts/install-deps)"
for program in "$vonar" "$headless"; do
  [ -x "$program" ] || fail "$program has not been built"
done
cd "$work" || fail "no work folder"

# Runs vonar with the arguments given, without a display; its status in
# $status, its messages in refused.err.
run_refused() {
  env -u DISPLAY -u WAYLAND_DISPLAY "$vonar" "$@" >refused.out 2>refused.err </dev/null
  status=$?
}

# ---- A recording never replaces a file ------------------------------------------
cp "$lesson_source" lesson.txt
cp lesson.txt kept_lesson.txt
ln -s lesson.txt link.txt
printf '# an earlier recording\nSpace Space idle:5\n' >earlier.txt
cp earlier.txt kept_earlier.txt
#   LABEL | ARGUMENTS | THE FILE THAT MUST STAY | ITS COPY
while IFS='|' read -r label arguments file copy; do
  read -ra words <<<"$arguments"
  run_refused "${words[@]}"
  [ "$status" -ne 0 ] || fail "$label: vonar accepted it"
  grep -q "already exists; a recording never replaces a file" refused.err ||
    fail "$label: the message does not say why: $(cat refused.err)"
  [ "$(wc -l <refused.err)" -eq 1 ] || fail "$label: more than one line: $(cat refused.err)"
  cmp -s "$file" "$copy" || fail "$label: $file was changed"
  echo "window_files_test: $label: refused, $file untouched"
done <<'EOF'
the script being replayed|--record ./earlier.txt --replay earlier.txt|earlier.txt|kept_earlier.txt
a lesson behind a link|--start lesson.txt --record link.txt|lesson.txt|kept_lesson.txt
an earlier recording|--record earlier.txt|earlier.txt|kept_earlier.txt
EOF

# ---- Names in messages are escaped ----------------------------------------------
escape=$'\e'
name="$escape]0;owned$escape\\"$'\e[2J.txt'
printf 'Space\n' >"$name"
for arguments in "--replay missing$escape[31m.txt" "--record $name" "--start $name$escape"; do
  read -ra words <<<"$arguments"
  run_refused "${words[@]}"
  [ "$status" -ne 0 ] || fail "a bad file name was accepted: ${arguments//$escape/ESC}"
  ! grep -q "$escape" refused.err ||
    fail "an escape character reached the terminal: $(tr "$escape" '^' <refused.err)"
  [ "$(wc -l <refused.err)" -eq 1 ] || fail "more than one line: $(cat -v refused.err)"
done
echo "window_files_test: file names with escape characters are escaped in every message"

start_xvfb

# ---- A replayed pipe is read once -----------------------------------------------
mkfifo script.fifo
printf 'Space Space n g ]*50 t*36 idle:20\n' >script.fifo &
started_pids+=($!)
start_vonar_with --replay script.fifo --speed 100
wait_until 20 vonar_ended || fail "the replay of a pipe did not end"
expect_exit_status_0
echo "window_files_test: a replayed pipe is read once and the replay ends with it"
printf 'Space Space n g idle:20 bogus idle:20\n' >script.fifo &
started_pids+=($!)
start_vonar_with --replay script.fifo --speed 100
expect_exit_status 2
grep -q 'unknown key in token "bogus"' "$work/vonar.err" ||
  fail "a bad token in a pipe: no message naming it: $(cat "$work/vonar.err")"
echo "window_files_test: a bad token in a replayed pipe ends the replay with status 2"

# ---- A file size limit -------------------------------------------------------------
# A lesson of 3,000 tokens leaves a recording of more than 8 KB; the limit
# is 4 KB.
mkdir limited
{
  echo "Space Space"
  for _ in $(seq 1500); do printf 'F6 F5 '; done
  echo
} >long_lesson.txt
: >"$work/vonar.err"
(
  ulimit -f 4
  exec env VONAR_REPORT_FRAMES=1 SDL_AUDIODRIVER=dummy "$vonar" --start long_lesson.txt \
    --record limited/rec.txt >"$work/vonar.out" 2>"$work/vonar.err" </dev/null
) &
vonar_pid=$!
started_pids+=("$vonar_pid")
wait_until 10 vonar_first_frame_shown || fail "vonar showed no frame under the file size limit"
xdotool key F1
sleep 1.5
xdotool key space
expect_exit_status 1
grep -q 'cannot write the recording "limited/rec.txt": File too large' "$work/vonar.err" ||
  fail "under a file size limit: the failed write is not reported: $(cat "$work/vonar.err")"
[ "$(ls -A limited)" = rec.txt ] || fail "under a file size limit, other files were left: $(ls -A limited)"
echo "window_files_test: a file size limit: the failed write is reported with status 1, no file left"

# ---- A window closed by the user ---------------------------------------------------
start_vonar_with --record closed.txt
xdotool key space
sleep 0.2
xdotool key space
sleep 0.3
xdotool key n g
sleep 0.5
kill -TERM "$vonar_pid"
expect_exit_status_0
sed -n 's/^# end state //p' closed.txt >closed_state.json
read_state closed_state.json || fail "the closed session's recording has no end state"
[ "${state_value[ended]}" = false ] || fail "a closed window records \"ended\": ${state_value[ended]}"
"$headless" --script closed.txt --state replayed.json || fail "the closed session does not replay"
why="$(state_difference replayed.json closed_state.json)" ||
  fail "the closed session's replay ends in another state (replay, then window): $why"
echo "window_files_test: a closed window records \"ended\": false, as its replay says"

echo "window_files_test: all checks passed"
