#!/bin/bash
# The Import/Export pane's Full Export of every server, as a user does it.
#
#   bench/run_export_pane.sh STORE
#
# The program starts on a copy of STORE (large_import --keep makes one); the
# Settings tab and the Import/Export pane are clicked, the list's first row,
# Ctrl+A, Full Export, Export, the file's path typed into the chooser. This
# prints the seconds from the path's Enter until the file is there, the
# program's CPU seconds meanwhile and the file's size; then Quit. With
# QUIT_AFTER=S it quits S seconds into the export instead (QUIT_BY=button,
# close: openbox's Alt+F4, or term: SIGTERM) and prints how long the program
# took to end and what the export folder holds after (nothing is right).
# Needs a display (DISPLAY; Xvfb with openbox, 1280x1024, the window where
# openbox puts it), xdotool and bc. Each wait is bounded: the main window
# within WINDOW_WAIT seconds (default 120), the chooser within 30, the file
# within EXPORT_WAIT (default 600), the program's end after the quit within
# QUIT_WAIT (default 120); a program that ends early, or a bound that runs
# out, stops the script with a message.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
store=${1:?a store to start on}
require_display
require_tools bc
require_built "$build/bin/ravensight"
[ -f "$store" ] || bench_fail "no store $store"
work=$(mktemp -d /tmp/export_pane.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

now() { date +%s.%N; }
cpu() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat" 2>/dev/null; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

mkdir -p "$work/rt" "$work/out" && chmod 700 "$work/rt" && cp "$store" "$work/registry.db"
RAVENSIGHT_REGISTRY=$work/registry.db XDG_RUNTIME_DIR=$work/rt "$build/bin/ravensight" >"$work/log" 2>&1 &
pid=$!
await_window "$pid" "${WINDOW_WAIT:-120}" "$work/log"
sleep "${SETTLE:-2}"  # SETTLE=S: more time for a large store to finish its start
click 468 320    # the Settings tab
click 391 430 2  # Import/Export
click 564 356 0.5  # the list's first row
xdotool key ctrl+a
sleep 1
click 538 637 0.5  # Full Export
click 656 536 0    # Export: the chooser
await_window "$pid" 30 "$work/log" '^Type Filename to Export'
xdotool windowactivate --sync "$window" >/dev/null 2>&1
sleep 0.5
file=$work/out/servers.xml
xdotool type --delay 2 "$file"
start=$(now)
cpu0=$(cpu $pid)
xdotool key Return
if [ -n "${QUIT_AFTER:-}" ]; then
  sleep "$QUIT_AFTER"
  asked=$(now)
  alive=$(kill -0 $pid 2>/dev/null && echo yes || echo no)
  case "${QUIT_BY:-button}" in
    close) xdotool key alt+F4 ;;
    term) kill -TERM $pid ;;
    *) click 913 723 0 ;;
  esac
  wait_for_exit "$pid" "${QUIT_WAIT:-120}" || exit 1
  pid=""
  echo "quit (${QUIT_BY:-button}) at ${QUIT_AFTER}s (running: $alive, file there: $([ -f "$file" ] && echo yes || echo no))" \
       "ended in $(echo "$(now) - $asked" | bc) s, exit $exit_status; export folder after: $(ls -A "$work/out" | wc -l) files"
  exit 0
fi
wait_for_file "$file" "$pid" "${EXPORT_WAIT:-600}" || exit 1
echo "export_s $(echo "$(now) - $start" | bc) cpu_s $(echo "$(cpu $pid) - $cpu0" | bc) file_mb $(($(stat -c %s "$file" 2>/dev/null || echo 0) / 1048576))"
sleep 1
asked=$(now)
click 913 723 0
wait_for_exit "$pid" "${QUIT_WAIT:-120}" || exit 1
pid=""
echo "quit_s $(echo "$(now) - $asked" | bc)"
