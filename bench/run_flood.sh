#!/bin/bash
# A server that floods its query family's bad datagram (bench/flood_peer).
#
#   bench/run_flood.sh probe [FAMILY...]    rvprobe --timeout 2 per family (default all)
#   bench/run_flood.sh program [FAMILY...]  the program with one monitored server (default 0, NetQuake)
#
# probe: for each family, rvprobe --timeout 2 against a silent server of the
# family's port and against a flood of FLOOD seconds (default 40) beginning
# with the first request: seconds to the probe's end, its peak memory (MB)
# and the status it printed.
# program: a store of one monitored server of the family's plug-in on the
# flooding port (time-out 2 s, refresh every 10 s); the program starts, and
# every second from its window on, xdotool opens the window's menu (a click
# on its button) and times the menu's showing (polled every 10 ms, xdotool's
# own start counted), then closes it. One run sends SIGTERM in the middle of
# the flood; one after it (FLOOD + 5 s): seconds from SIGTERM to the end.
# QUIET=1 runs the program against a silent server instead (the figures
# without a flood, for xdotool's own cost). Needs a display (Xvfb with
# openbox will do) and xdotool. Run from the source folder after `make build`.
# Every wait is bounded (WINDOW_WAIT, default 120 s; QUIT_WAIT, default 60 s;
# the peer's port 30 s); one that runs out judges nothing and says so.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
. "$here/bench/lib.sh"
require_tools bc sqlite3
flood=${FLOOD:-40}
# Another build's program against this one's peer: FLOOD_PEER=build/bench/flood_peer BUILD=...
flood_peer=${FLOOD_PEER:-$build/bench/flood_peer}
mode=${1:-probe}
shift
require_built "$flood_peer" "$build/bin/rvprobe" "$build/bench/large_import"
families=("$@")
if [ ${#families[@]} -eq 0 ]; then
  if [ "$mode" = probe ]; then
    mapfile -t families < <("$flood_peer" --list | cut -f1)
  else
    families=(0)
  fi
fi
work=$(mktemp -d /tmp/flood.XXXXXX)
peer=""
cleanup() {
  [ -n "$peer" ] && kill "$peer" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
since() { printf '%.2f' "$(echo "$(now) - $1" | bc)"; }
plugin() { "$flood_peer" --list | awk -F'\t' -v f="$1" '$1 == f { print $2 }'; }
family() { "$flood_peer" --list | awk -F'\t' -v f="$1" '$1 == f { print $3 }'; }

# A peer of family $1 flooding for $2 seconds; sets peer and port.
start_peer() {
  rm -f "$work/port"
  "$flood_peer" --family "$1" --seconds "$2" --port-file "$work/port" >"$work/peer.out" &
  peer=$!
  wait_for_file "$work/port" "$peer" 30 || exit 1
  port=$(cat "$work/port")
}
stop_peer() {
  kill "$peer" 2>/dev/null
  wait "$peer" 2>/dev/null
  peer=""
}

probe() {
  local seconds=$1 start status
  start_peer "$f" "$seconds"
  start=$(now)
  status=$(/usr/bin/time -f '%M' -o "$work/rss" "$build/bin/rvprobe" --address "127.0.0.1:$port" --timeout 2 \
    "$build/bin/plugins/$(plugin "$f")" 2>/dev/null | sed -n 's/^Status: //p')
  printf '%s s %s MB (%s)' "$(since "$start")" "$(( $(tail -1 "$work/rss") / 1024 ))" "$status"
  stop_peer
}

if [ "$mode" = probe ]; then
  echo "rvprobe --timeout 2, load $(cut -d' ' -f1 /proc/loadavg)"
  echo "family                       silent server                   flood of $flood s"
  for f in "${families[@]}"; do
    printf '%-28s %-31s %s\n' "$(family "$f")" "$(probe 0)" "$(probe "$flood")"
  done
  exit 0
fi

require_display
le() { printf "X'%02x%02x%02x%02x'" $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# The program against family $f's peer; SIGTERM $1 s after the first
# window. Prints the menu's times and the quit's.
program() {
  local term=$1 run=$work/run pid window shown times=() t0 n guid
  start_peer "$f" "$([ -n "${QUIET:-}" ] && echo 0 || echo "$flood")"
  rm -rf "$run" && mkdir -p "$run/rt" "$run/home" && chmod 700 "$run/rt"
  guid=$("$flood_peer" --list | awk -F'\t' -v f="$f" '$1 == f { print $4 }')
  "$build/bench/large_import" --count 1 --plugin "$guid" --keep "$run" >/dev/null
  sqlite3 "$run/registry.db" "UPDATE reg_value SET data = $(le 1) WHERE fold = 'MONITORING';
    UPDATE reg_value SET data = $(le "$port") WHERE fold = 'SERVERPORT';
    UPDATE reg_value SET data = $(le 2) WHERE fold = 'TIMEOUT';
    UPDATE reg_value SET data = $(le 10) WHERE fold = 'REFRESHRATE';"
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt HOME=$run/home "$build/bin/ravensight" \
    >"$run/out" 2>&1 &
  pid=$!
  await_window "$pid" "${WINDOW_WAIT:-120}" "$run/out" '^Ravensight [0-9]'
  shown=$(now)
  while [ "$(echo "$(now) - $shown < $term" | bc)" = 1 ]; do
    n=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
    t0=$(now)
    # The menu button, at the top right of the window.
    xdotool mousemove --window "$window" "$(( $(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p') - 18 ))" 16 click 1
    until [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -gt "$n" ]; do
      [ "$(echo "$(now) - $t0 > 30" | bc)" = 1 ] && break
      sleep 0.01
    done
    times+=("$(since "$t0")")
    xdotool key Escape
    sleep 1
  done
  t0=$(now)
  kill -TERM "$pid"
  wait_for_exit "$pid" "${QUIT_WAIT:-60}"
  local rc=$exit_status
  printf 'menu shown in %s s (%d times; the slowest %s s); SIGTERM at %s s: ended in %s s (exit %s)\n' \
    "$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')" \
    "${#times[@]}" "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)" "$term" "$(since "$t0")" "$rc"
  stop_peer
}

echo "the program, one monitored server, load $(cut -d' ' -f1 /proc/loadavg)${QUIET:+ (silent server)}"
for f in "${families[@]}"; do
  echo "== $(family "$f") ($(plugin "$f")), flood of $flood s"
  echo "during: $(program $((flood / 2)))"
  echo "after:  $(program $((flood + 5)))"
done
