#!/usr/bin/env bash
# The bench scripts' wait for the program's window (bench/lib.sh): it takes a
# window of the process the script started, also one of a process below it
# (the program under a wrapper that forks), and never another program's
# window of the same name on the display; it stops when the program ends
# first. On a display of its own, with windows of a small Qt program.
# usage: test_window_wait.sh BENCH_DIR WINDOW_PROGRAM
set -uo pipefail
bench=${1:?the bench folder} window_program=${2:?the window program}
missing=()
for tool in Xvfb xdotool; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "needs ${missing[*]} (scripts/install-deps --bench installs them)"
  # CI provides them: there a missing one fails.
  [ "${RV_REQUIRE_PEERS:-0}" != 0 ] && exit 1
  exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A display of its own: the server picks a free number and says it once it
# takes connections.
mkfifo "$work/display" "$work/go"
Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
read -r -t 60 number <"$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$number QT_QPA_PLATFORM=xcb

. "$bench/lib.sh"

# Another program's window of the program's name, there first.
"$window_program" "Ravensight (another start)" &
stray=$!
pids+=($stray)
wait_for_window "$stray" 60 '^Ravensight \(another start\)' || { echo "the other window did not show"; exit 1; }

# The program under a wrapper that forks, its window held back until told.
bash -c 'read -r go <"$1"; "$2" Ravensight; :' _ "$work/go" "$window_program" &
own=$!
pids+=($own)
# While only the other program's window is there, none is taken: the wait
# runs out (2).
wait_for_window "$own" 1 2>/dev/null
status=$?
[ $status -eq 2 ] || fail "while only another program's window was shown, the wait gave $status (window $window: $(xdotool getwindowname "$window" 2>/dev/null))"
# Its own window, once shown, below the wrapper.
echo go >"$work/go"
if wait_for_window "$own" 60; then
  [ "$(xdotool getwindowname "$window")" = Ravensight ] || fail "took $(xdotool getwindowname "$window") for the program's window"
else
  fail "the program's own window was not found"
fi

# A program that ends before any window of its own: the wait stops with its
# status (1), the other program's window still there.
bash -c 'read -r go <"$1"; exit 3' _ "$work/go" &
ends=$!
echo go >"$work/go"
wait_for_window "$ends" 60 2>/dev/null
status=$?
[ $status -eq 1 ] && [ "${exit_status:-}" = 3 ] || fail "for a program that ended, the wait gave $status (status ${exit_status:-none})"

[ $failures -eq 0 ] && echo "the window waited for is the program's own"
exit $((failures > 0))
