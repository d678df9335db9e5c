# Shared by the window tests (sourced, not run): a work folder, an X server
# of our own (Xvfb on a free display) and the vonar program in it, with every
# process they start recorded and ended by its pid when the test exits.
#
# Before sourcing, the test defines fail() and sets $vonar. It may define
# on_cleanup(), which runs before the work folder is removed.

work="$(mktemp -d)"
started_pids=()
vonar_pid=""

x_session_cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null; done
  if declare -F on_cleanup >/dev/null; then on_cleanup; fi
  rm -rf "$work"
}
trap x_session_cleanup EXIT

# Waits up to $1 seconds for the command in the other arguments to succeed.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# Fails unless the X tools the window tests use are installed.
require_x_tools() {
  local tool
  for tool in Xvfb xdotool xwd; do
    command -v "$tool" >/dev/null ||
      fail "$tool is missing (Debian packages xvfb, xdotool, x11-apps; scripts/install-deps)"
  done
}

# An Xvfb of 1280 x 1024 (or the WIDTHxHEIGHT given) on a display number it
# picks itself; sets DISPLAY.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  started_pids+=($!)
  wait_until 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
}

vonar_first_frame_shown() {
  grep -qs "vonar: first frame shown" "$work/vonar.err" && return 0
  kill -0 "$vonar_pid" 2>/dev/null ||
    fail "vonar ended before showing a frame: $(cat "$work/vonar.err")"
  return 1
}

# Starts vonar with the environment settings given (NAME=VALUE ...) and
# waits until it has shown its first frame.
start_vonar() {
  : >"$work/vonar.err"
  env VONAR_REPORT_FRAMES=1 "$@" "$vonar" >"$work/vonar.out" 2>"$work/vonar.err" </dev/null &
  vonar_pid=$!
  started_pids+=("$vonar_pid")
  wait_until 10 vonar_first_frame_shown || fail "vonar showed no frame within 10 s"
}

# Starts vonar with the arguments given, silent, and waits until it has
# shown its first frame.
start_vonar_with() {
  : >"$work/vonar.err"
  env VONAR_REPORT_FRAMES=1 SDL_AUDIODRIVER=dummy "$vonar" "$@" >"$work/vonar.out" \
    2>"$work/vonar.err" </dev/null &
  vonar_pid=$!
  started_pids+=("$vonar_pid")
  wait_until 10 vonar_first_frame_shown || fail "vonar showed no frame within 10 s"
}

# True when the X screen shows the vonar-headless picture $1 (further
# arguments go to compare_screenshot, which $compare names).
screen_shows() {
  local picture="$1"
  shift
  xwd -root -silent >"$work/screen.xwd" 2>/dev/null &&
    "$compare" "$work/screen.xwd" "$picture" "$@" >/dev/null 2>"$work/compare.err"
}

vonar_ended() { ! kill -0 "$vonar_pid" 2>/dev/null; }

# Fails unless vonar has ended (within 10 s) with status $1.
expect_exit_status() {
  wait_until 10 vonar_ended || fail "vonar did not end"
  wait "$vonar_pid"
  local status=$?
  [ "$status" -eq "$1" ] ||
    fail "vonar ended with status $status, not $1 (above 128: signal $((status - 128))): $(cat "$work/vonar.err")"
}

expect_exit_status_0() { expect_exit_status 0; }
