#!/bin/bash
# The Import pane end to end, as a user does it, against the count.
#
#   bench/run_import_pane.sh STORE COUNT...
#
# For each count: large_import writes a file of COUNT servers (Kyanite's
# plug-in, with a value that asks the question on active values); the
# program starts on a copy of STORE, the Settings tab and the Import/Export
# pane are clicked, Import, the file's path typed into the chooser, the
# question answered Yes. This prints the seconds from the path's Enter until
# the program's CPU time stops growing (the import, the tree and the list
# done; at most IDLE_CPU, 0.05, CPU seconds in a second), its CPU seconds meanwhile, the seconds from a click on Quit then
# until the program ended, and the servers the store holds after. With QUIT_AFTER=S it clicks Quit S seconds into the import instead
# (QUIT_BY=close: closes the window with openbox's Alt+F4) and prints the
# seconds until the program ended. Needs a display (DISPLAY; Xvfb with
# openbox, 1280x1024, the window where openbox puts it), xdotool, bc and
# sqlite3. Each wait is bounded: the main window within WINDOW_WAIT seconds
# (default 120), the chooser and the question within 60, the import within
# IMPORT_WAIT (default 600), the program's end after Quit within QUIT_WAIT
# (default 120); a program that ends early, or a bound that runs out, stops
# the script with a message.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
kyanite=f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca
store=${1:?a store to start on}
shift
require_display
require_tools bc sqlite3
require_built "$build/bin/ravensight" "$build/bench/large_import"
[ -f "$store" ] || bench_fail "no store $store"
work=$(mktemp -d /tmp/import_pane.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

now() { date +%s.%N; }
cpu() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat" 2>/dev/null; }
servers() {
  sqlite3 "$1" "SELECT count(*) FROM reg_key WHERE parent = (SELECT min(id) FROM reg_key WHERE fold = 'SERVERS')"
}
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

for n in "$@"; do
  rm -rf "$work/file" "$work/run"
  "$build/bench/large_import" --count "$n" --plugin $kyanite --keep "$work/file" >/dev/null
  mkdir -p "$work/run/rt" && chmod 700 "$work/run/rt" && cp "$store" "$work/run/registry.db"
  RAVENSIGHT_REGISTRY=$work/run/registry.db XDG_RUNTIME_DIR=$work/run/rt ${WRAP:-} "$build/bin/ravensight" >"$work/run/out" 2>&1 &
  pid=$!
  await_window "$pid" "${WINDOW_WAIT:-120}" "$work/run/out"
  sleep 2
  click 468 320    # the Settings tab
  click 391 430    # Import/Export
  click 570 536 0  # Import: the chooser
  await_window "$pid" 60 "$work/run/out" '^Select File to Import'
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  sleep 0.5
  xdotool type --delay 2 "$work/file/servers.xml"
  before=$(servers "$work/run/registry.db")
  start=$(now)
  cpu0=$(cpu $pid)
  xdotool key Return
  # The question on active values: Yes (once it has the focus).
  await_window "$pid" 60 "$work/run/out" '^Import$'
  xdotool windowactivate --sync "$window" >/dev/null 2>&1
  sleep 0.2
  xdotool key Return
  if [ -n "${QUIT_AFTER:-}" ]; then
    sleep "$QUIT_AFTER"
    asked=$(now)
    alive=$(kill -0 $pid 2>/dev/null && echo yes || echo no)
    if [ "${QUIT_BY:-button}" = close ]; then xdotool key alt+F4; else click 913 723 0; fi
    wait_for_exit "$pid" "${QUIT_WAIT:-120}" || exit 1
    pid=""
    echo "$n servers: quit at ${QUIT_AFTER}s (running: $alive) ended in $(echo "$(now) - $asked" | bc) s," \
         "exit $exit_status; store $before before, $(servers "$work/run/registry.db") after"
    [ "$alive" = yes ] || tail -5 "$work/run/out"
    continue
  fi
  # Done once the program used at most IDLE_CPU seconds (default 0.05) of
  # CPU in the last second: with many servers its timers take a tick now and
  # then, so the CPU time never stands still for a whole second.
  times=("$(now)") cpus=("$(cpu $pid)") limit=$(($(date +%s) + ${IMPORT_WAIT:-600}))
  while :; do
    sleep 0.1
    if ! is_running "$pid"; then
      collect_status "$pid"
      pid=""
      bench_fail "the program ended with status $exit_status during the import"
    fi
    [ "$(date +%s)" -le "$limit" ] || bench_fail "not judged: the import did not end within ${IMPORT_WAIT:-600} s"
    times+=("$(now)") cpus+=("$(cpu $pid)")
    # The first sample of the last second: the import's end if it was quiet since.
    i=0
    while [ "$(echo "${times[-1]} - ${times[$((i + 1))]} >= 1" | bc)" = 1 ]; do i=$((i + 1)); done
    if [ "$(echo "${times[-1]} - ${times[$i]} >= 1 && ${cpus[-1]} - ${cpus[$i]} <= ${IDLE_CPU:-0.05}" | bc)" = 1 ]; then
      lastAt=${times[$i]} last=${cpus[$i]}
      break
    fi
    times=("${times[@]:$i}") cpus=("${cpus[@]:$i}")
  done
  echo "$n servers: import_s $(echo "$lastAt - $start" | bc) cpu_s $(echo "$last - $cpu0" | bc)"
  asked=$(now)
  click 913 723 0
  wait_for_exit "$pid" "${QUIT_WAIT:-120}" || exit 1
  pid=""
  echo "  quit_s $(echo "$(now) - $asked" | bc); store $before before, $(servers "$work/run/registry.db") after"
done
