#!/usr/bin/env bash
# vonar-report class on a small class: one row per recording in name order
# with its report's figures and a summary row; recordings found through
# symbolic links and sub-folders, *.TXT taken, hidden files left out, names
# that start with a dash safe after --; empty, header-only and cut-off
# recordings, a shot: token, the time limits and a bad token each flagged in
# the error column (status 1); the same table on one job as on all, and
# from reports made apart (--combine); the table written whole with the
# umask's mode, and a device written in place (/dev/full fails, stays).
#
#   bash tests/class_report_test.sh BUILD_DIR
set -uo pipefail

build_dir="$(cd "${1:?usage: class_report_test.sh BUILD_DIR}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
report="$build_dir/vonar-report"
headless="$build_dir/vonar-headless"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "class_report_test: FAIL: $*" >&2; failures=$((failures + 1)); }
# The cells of the row whose file cell is FILE, one a line (the CSV's
# texts hold no comma or quote here).
row() { grep -F ",\"$2\"," "$1" | tr ',' '\n'; }
column() {  # CSV NAME: the column's number
  head -n 1 "$1" | tr ',' '\n' | grep -n -x "$2" | cut -d: -f1
}
cell() {  # CSV FILE NAME
  local n; n="$(column "$1" "$3")"
  grep -F ",\"$2\"," "$1" | cut -d, -f"$n"
}

header() {  # STUDENT: a recording's header
  echo "# vonar 2.5.0 recording, 2026-12-25 21:06:53 UTC"
  echo "# Replay: vonar --replay FILE (in the window) or vonar-headless --script FILE"
  echo "# student: $1"
}
end_state() { echo '# end state {"ended": false}'; echo "# end picture cksum 1"; }

class="$work/class"
mkdir -p "$class/group b" "$work/elsewhere/linked"
{ header "Anna de Vries"; grep -v '^#' "$here/../examples/student_run.txt"; end_state; } >"$class/anna.txt"
{ header "Bert"; grep -v '^#' "$here/../examples/synchronise.txt"; end_state; } >"$class/bert.TXT"
cp "$here/../examples/close_too_early.txt" "$class/group b/cor.txt"
echo "Space Space n g bogus" >"$class/dirk.txt"
: >"$class/empty.txt"
header "Eva" >"$class/eva.txt"                                # the header alone
{ header "Fred"; echo "Space Space n g ]*50"; } >"$class/fred.txt"  # cut off: no end state
{ header "Gijs"; echo "Space Space shot:$class/grades.csv n"; end_state; } >"$class/gijs.txt"
echo "Space Space n" >"$class/.hidden.txt"
echo "not a recording" >"$class/notes.md"
echo "Space Space n g" >"$work/elsewhere/linked/hans.txt"
ln -s "$work/elsewhere/linked" "$class/linked"             # a linked folder
ln -s "$class/anna.txt" "$class/anna-again.txt"             # the same file twice
ln -s "$work/nowhere.txt" "$class/broken.txt"               # a link to nothing
echo "grades" >"$class/grades.csv"

"$report" class -o "$work/class.csv" "$class" 2>"$work/err"
status=$?
csv="$work/class.csv"
[ "$status" -eq 1 ] || fail "status $status with bad recordings, not 1"
expected_files="$class/anna.txt $class/bert.TXT $class/broken.txt $class/dirk.txt $class/empty.txt $class/eva.txt $class/fred.txt $class/gijs.txt $class/group b/cor.txt $class/linked/hans.txt"
got_files="$(sed -n '2,$p' "$csv" | cut -d, -f2 | sed '$d' | tr -d '"' | tr '\n' ' ' | sed 's/ $//')"
[ "$got_files" = "$expected_files" ] || fail "the files found: $got_files"
[ "$(tail -n 1 "$csv" | cut -d, -f1,2)" = '"(summary)","10 recordings"' ] || fail "no summary row: $(tail -n 1 "$csv")"
[ "$(cat "$class/grades.csv")" = grades ] || fail "a shot: token overwrote grades.csv"

# The rows hold what the reports say.
"$headless" --script "$class/anna.txt" --report "$work/anna.json" || fail "vonar-headless failed on anna"
[ "$(cell "$csv" "$class/anna.txt" student)" = '"Anna de Vries"' ] || fail "anna's name not from her header"
[ "$(cell "$csv" "$class/anna.txt" recorded)" = '"2026-12-25 21:06:53 UTC"' ] || fail "anna's date"
[ "$(cell "$csv" "$class/anna.txt" closings),$(cell "$csv" "$class/anna.txt" trips),$(cell "$csv" "$class/anna.txt" load_angle),$(cell "$csv" "$class/anna.txt" switching_current)" = "3,2,1,1" ] ||
  fail "anna's figures: $(grep anna "$csv")"
grep -q '"duration_s": 27.43' "$work/anna.json" && [ "$(cell "$csv" "$class/anna.txt" duration_s)" = 27.43 ] ||
  fail "anna's duration is not her report's"
[ "$(cell "$csv" "$class/anna.txt" error)" = "" ] || fail "anna's row has an error"
[ "$(cell "$csv" "$class/bert.TXT" reached_goal)" = '"yes"' ] || fail "bert did not reach the goal: $(grep bert "$csv")"
[ "$(cell "$csv" "$class/group b/cor.txt" student)" = '"cor"' ] || fail "cor's name is not the file's"
[ "$(cell "$csv" "$class/linked/hans.txt" closings)" = 0 ] || fail "hans in the linked folder"
expect_error() {  # FILE WORDS
  cell "$csv" "$1" error | grep -q "$2" || fail "$1: no \"$2\" in its error: $(cell "$csv" "$1" error)"
  grep -q "$(basename "$1")" "$work/err" || fail "$1 is not named on standard error"
}
expect_error "$class/dirk.txt" "bogus"
expect_error "$class/empty.txt" "empty"
expect_error "$class/eva.txt" "header only"
expect_error "$class/fred.txt" "incomplete"
expect_error "$class/gijs.txt" "shot"
expect_error "$class/broken.txt" "cannot read"
[ "$(cell "$csv" "$class/eva.txt" student)" = '"Eva"' ] || fail "the header-only row does not name Eva"
[ "$(cell "$csv" "$class/gijs.txt" student)" = '"Gijs"' ] || fail "the refused row does not name Gijs"

# One job gives the same table; so do the reports made apart, but for the
# file column and the rows that did not replay.
"$report" class -j 1 "$class" >"$work/one.csv" 2>/dev/null
cmp -s "$work/one.csv" "$csv" || fail "one job gives another table than all cores"
mkdir "$work/reports"
for name in anna bert; do
  "$headless" --script "$class/$name".* --report "$work/reports/$name.json" || fail "report of $name"
done
"$report" class --combine "$work/reports" >"$work/combined.csv" || fail "--combine failed"
[ "$(cut -d, -f1,3- "$work/combined.csv" | sed -n 2,3p)" = "$(grep -e anna.txt -e bert.TXT "$csv" | cut -d, -f1,3-)" ] ||
  fail "--combine gives other rows: $(cat "$work/combined.csv")"

# Names that start with a dash, after --: the folder "-delete" is a name.
mkdir "$work/dash" && cd "$work/dash" || exit 1
mkdir -- -delete && cp "$class/dirk.txt" -- -delete/-x.txt && echo keep >keep.txt
"$report" class -- -delete out.csv >/dev/null 2>"$work/dash.err"
[ $? -eq 2 ] || fail "a missing out.csv among the paths is not refused"
[ -f keep.txt ] && [ -f -delete/-x.txt ] || fail "-- -delete deleted files"
"$report" class -o out.csv -- -delete 2>/dev/null
[ $? -eq 1 ] || fail "-- -delete: status $?, not 1 for dirk's bad token"
grep -q '^"'"'"'-x","'"'"'-delete/-x.txt",' out.csv || fail "the row of -delete/-x.txt: $(cat out.csv)"
"$report" class -delete 2>/dev/null
[ $? -eq 2 ] || fail "-delete before -- is not refused as an option"
cd "$work" || exit 1

# The limits: a replay stopped at its wall time, and one past the student's time.
printf 'Space Space n g idle:50000000\n' >"$work/slow.txt"
started=$SECONDS
"$report" class --time-limit 0.5 --max-duration 10000000 "$work/slow.txt" >"$work/slow.csv" 2>/dev/null
[ $? -eq 1 ] || fail "a replay past its time limit is not status 1"
grep -q 'took longer than 0.5 s' "$work/slow.csv" || fail "the time limit's row: $(cat "$work/slow.csv")"
[ $((SECONDS - started)) -le 10 ] || fail "the time limit did not stop the replay"
printf 'Space Space n g idle:10000\n' >"$work/long.txt"
"$report" class --max-duration 60 "$work/long.txt" >"$work/long.csv" 2>/dev/null
grep -q 'longer than 60 s' "$work/long.csv" || fail "--max-duration: $(cat "$work/long.csv")"

# The table: a new file with the umask's mode, a file replaced whole, a
# device written in place, and /dev/full a failure that leaves it a device.
(umask 027 && "$report" class -o "$work/new.csv" "$class/anna.txt") || fail "writing new.csv"
[ "$(stat -c %a "$work/new.csv")" = 640 ] || fail "new.csv has mode $(stat -c %a "$work/new.csv") under umask 027"
echo old >"$work/kept.csv" && chmod 604 "$work/kept.csv"
"$report" class -o "$work/kept.csv" "$class/anna.txt" || fail "replacing kept.csv"
[ "$(stat -c %a "$work/kept.csv")" = 604 ] && grep -q "Anna" "$work/kept.csv" || fail "kept.csv not replaced with its mode"
[ -z "$(find "$work" -maxdepth 1 -name '.kept.csv.*')" ] || fail "a temporary file is left beside kept.csv"
mkfifo "$work/pipe"
cat "$work/pipe" >"$work/from-pipe.csv" &
"$report" class -o "$work/pipe" "$class/anna.txt" || fail "writing into a pipe"
wait
[ -p "$work/pipe" ] && grep -q "Anna" "$work/from-pipe.csv" || fail "the pipe was not written in place"
"$report" class -o /dev/full "$class/anna.txt" 2>"$work/full.err"
[ $? -eq 1 ] || fail "/dev/full is not a failure with status 1"
grep -q "No space left" "$work/full.err" || fail "the /dev/full failure is not said: $(cat "$work/full.err")"
[ -c /dev/full ] || fail "/dev/full is no longer a device"
"$report" class -o "$class/anna.txt" "$class" >/dev/null 2>&1
[ $? -eq 2 ] && grep -q "Space Space" "$class/anna.txt" || fail "the output may be one of the recordings"

"$report" class "$work/missing-$RANDOM" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing folder is not refused with status 2"
mkdir "$work/none" && echo x >"$work/none/x.md"
"$report" class "$work/none" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a folder without recordings is not refused with status 2"

[ "$failures" -eq 0 ] || exit 1
echo "class_report_test: every row as its report says"
