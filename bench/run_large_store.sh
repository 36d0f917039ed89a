#!/bin/bash
# Start-up and quit of the program with a large store, against the count.
#
#   bench/run_large_store.sh [COUNT...]      (default: 10000 20000 100000)
#   SAVED=1 bench/run_large_store.sh ...     servers saved in full (large_import --saved)
#
# For each count: large_import makes a store of that many servers (Kyanite's
# plug-in, none monitored) and prints its own timing of the import's store
# side; then the program starts on a copy of it, and this prints the seconds
# until its window is shown (the servers are loaded before), the seconds
# from a termination request to its end once started, and the same for a
# request 1 s after the start (during the load), with the number of servers
# the store still holds after each run. Needs a display (DISPLAY; Xvfb will
# do), xdotool, bc and sqlite3; run from the source folder after `make
# build`. Each wait is bounded: the window within WINDOW_WAIT seconds
# (default 300), the program's end after SIGTERM within QUIT_WAIT (default
# 120); a program that ends before its window, or a bound that runs out,
# stops the script with a message.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
kyanite=f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(10000 20000 100000)
require_display
require_tools bc sqlite3
require_built "$build/bin/ravensight" "$build/bench/large_import"
work=$(mktemp -d /tmp/large_store.XXXXXX)
pid=""
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; rm -rf "$work"' EXIT

now() { date +%s.%N; }
servers() {
  sqlite3 "$1" "SELECT count(*) FROM reg_key WHERE parent = (SELECT min(id) FROM reg_key WHERE fold = 'SERVERS')"
}

# One run on a fresh copy, its line in $result: "window" waits for the
# window then quits; a number of seconds quits that long after the start.
run() {
  local store=$1 mode=$2 run=$work/run
  rm -rf "$run" && mkdir -p "$run/rt" && chmod 700 "$run/rt" && cp "$store" "$run/registry.db"
  local start asked end shown=""
  start=$(now)
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt "$build/bin/ravensight" >"$run/out" 2>&1 &
  pid=$!
  if [ "$mode" = window ]; then
    await_window "$pid" "${WINDOW_WAIT:-300}" "$run/out"
    shown=$(echo "$(now) - $start" | bc)
    sleep 1
  else
    sleep "$mode"
  fi
  asked=$(now)
  kill -TERM "$pid" 2>/dev/null
  wait_for_exit "$pid" "${QUIT_WAIT:-120}" || exit 1
  pid=""
  end=$(now)
  result="window_s ${shown:--} quit_s $(echo "$end - $asked" | bc) exit $exit_status"
  result+=" servers_after $(servers "$run/registry.db")"
}

for n in "${counts[@]}"; do
  rm -rf "$work/store"
  echo "== $n servers"
  "$build/bench/large_import" --count "$n" --plugin $kyanite ${SAVED:+--saved} --keep "$work/store"
  run "$work/store/registry.db" window
  echo "started:     $result"
  run "$work/store/registry.db" 1
  echo "term at 1 s: $result"
done
