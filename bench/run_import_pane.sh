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
# done), its CPU seconds meanwhile, the seconds from a click on Quit then
# until the program ended, and the servers the store holds after. With QUIT_AFTER=S it clicks Quit S seconds into the import instead
# (QUIT_BY=close: closes the window with openbox's Alt+F4) and prints the
# seconds until the program ended. Needs a display (DISPLAY;
# Xvfb with openbox, 1280x1024, the window where openbox puts it) and xdotool.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
kyanite=f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca
store=${1:?a store to start on}
shift
: "${DISPLAY:?a display is needed}"
work=$(mktemp -d /tmp/import_pane.XXXXXX)
trap 'rm -rf "$work"' EXIT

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
  xdotool search --sync --onlyvisible --name '^Ravensight' >/dev/null 2>&1
  sleep 2
  click 468 320    # the Settings tab
  click 391 430    # Import/Export
  click 570 536 0  # Import: the chooser
  chooser=$(timeout 30 xdotool search --sync --onlyvisible --name '^Select File to Import' 2>/dev/null | head -1)
  if [ -z "$chooser" ]; then
    kill $pid 2>/dev/null
    wait $pid
    echo "$n servers: no chooser came; skipped (program exit $?):"
    tail -5 "$work/run/out"
    continue
  fi
  xdotool windowactivate --sync "$chooser" >/dev/null 2>&1
  sleep 0.5
  xdotool type --delay 2 "$work/file/servers.xml"
  before=$(servers "$work/run/registry.db")
  start=$(now)
  cpu0=$(cpu $pid)
  xdotool key Return
  # The question on active values: Yes (once it has the focus).
  box=$(timeout 60 xdotool search --sync --onlyvisible --name '^Import$' 2>/dev/null | head -1)
  xdotool windowactivate --sync "$box" >/dev/null 2>&1
  sleep 0.2
  xdotool key Return
  if [ -n "${QUIT_AFTER:-}" ]; then
    sleep "$QUIT_AFTER"
    asked=$(now)
    alive=$(kill -0 $pid 2>/dev/null && echo yes || echo no)
    if [ "${QUIT_BY:-button}" = close ]; then xdotool key alt+F4; else click 913 723 0; fi
    wait $pid
    rc=$?
    echo "$n servers: quit at ${QUIT_AFTER}s (running: $alive) ended in $(echo "$(now) - $asked" | bc) s," \
         "exit $rc; store $before before, $(servers "$work/run/registry.db") after"
    [ "$alive" = yes ] || tail -5 "$work/run/out"
    continue
  fi
  # Done once the CPU time has not grown for a second.
  last=$(cpu $pid) lastAt=$(now) quiet=0
  while [ $quiet -lt 10 ]; do
    sleep 0.1
    c=$(cpu $pid)
    if [ "$c" != "$last" ]; then last=$c lastAt=$(now) quiet=0; else quiet=$((quiet + 1)); fi
  done
  echo "$n servers: import_s $(echo "$lastAt - $start" | bc) cpu_s $(echo "$last - $cpu0" | bc)"
  asked=$(now)
  click 913 723 0
  wait $pid
  echo "  quit_s $(echo "$(now) - $asked" | bc); store $before before, $(servers "$work/run/registry.db") after"
done
