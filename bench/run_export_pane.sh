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
# openbox puts it) and xdotool.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
store=${1:?a store to start on}
: "${DISPLAY:?a display is needed}"
work=$(mktemp -d /tmp/export_pane.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
cpu() { awk '{ print ($14 + $15) / 100 }' "/proc/$1/stat" 2>/dev/null; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

mkdir -p "$work/rt" "$work/out" && chmod 700 "$work/rt" && cp "$store" "$work/registry.db"
RAVENSIGHT_REGISTRY=$work/registry.db XDG_RUNTIME_DIR=$work/rt "$build/bin/ravensight" >"$work/log" 2>&1 &
pid=$!
xdotool search --sync --onlyvisible --name '^Ravensight' >/dev/null 2>&1
sleep "${SETTLE:-2}"  # SETTLE=S: more time for a large store to finish its start
click 468 320    # the Settings tab
click 391 430 2  # Import/Export
click 564 356 0.5  # the list's first row
xdotool key ctrl+a
sleep 1
click 538 637 0.5  # Full Export
click 656 536 0    # Export: the chooser
chooser=$(timeout 30 xdotool search --sync --onlyvisible --name '^Type Filename to Export' 2>/dev/null | head -1)
if [ -z "$chooser" ]; then
  kill $pid 2>/dev/null
  wait $pid
  echo "no chooser came (program exit $?)"
  exit 1
fi
xdotool windowactivate --sync "$chooser" >/dev/null 2>&1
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
  wait $pid
  rc=$?
  echo "quit (${QUIT_BY:-button}) at ${QUIT_AFTER}s (running: $alive, file there: $([ -f "$file" ] && echo yes || echo no))" \
       "ended in $(echo "$(now) - $asked" | bc) s, exit $rc; export folder after: $(ls -A "$work/out" | wc -l) files"
  exit 0
fi
until [ -f "$file" ] || ! kill -0 $pid 2>/dev/null; do sleep 0.05; done
echo "export_s $(echo "$(now) - $start" | bc) cpu_s $(echo "$(cpu $pid) - $cpu0" | bc) file_mb $(($(stat -c %s "$file" 2>/dev/null || echo 0) / 1048576))"
sleep 1
asked=$(now)
click 913 723 0
wait $pid
echo "quit_s $(echo "$(now) - $asked" | bc)"
