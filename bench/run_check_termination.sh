#!/bin/bash
# A termination during the start-up's store check with a large store:
# seconds from SIGTERM to the program's end, and whether the store still
# holds every server it held (the servers, their values and the sum of the
# values' sizes).
#
#   bench/run_check_termination.sh STORE [MOMENTS...]   (default 0.3 0.6 1 1.5 2 3 s)
#
# STORE is a store made by large_import (e.g. `large_import --count 100000
# --plugin f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca --keep DIR`, DIR/registry.db);
# each run starts on a fresh copy of it. CPUS pins the program to those
# cores (taskset -c, e.g. CPUS=0,1); BUSY starts that many busy loops on the
# same cores for the run's length (e.g. BUSY=6 for a load of three times two
# cores). Without a DISPLAY the program runs offscreen. Needs the sqlite3
# command; run from the source folder after `make build`.
# Every wait for the program's end is bounded by QUIT_WAIT (default 60 s);
# one that runs out judges nothing and says so.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
. "$here/bench/lib.sh"
require_tools bc sqlite3 taskset
require_built "$build/bin/ravensight"
store=${1:?a store made by large_import}
shift
moments=("$@")
[ ${#moments[@]} -eq 0 ] && moments=(0.3 0.6 1 1.5 2 3)
work=$(mktemp -d /tmp/check_termination.XXXXXX)
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
[ -z "${DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen
cleanup() {
  stop_busy_loops
  rm -rf "$work"
}
trap cleanup EXIT
start_busy_loops

now() { date +%s.%N; }
# The servers (keys below "Servers"), their values and the values' bytes.
held() {
  sqlite3 "$1" "WITH s(id) AS (SELECT k.id FROM reg_key k JOIN reg_key p ON k.parent = p.id WHERE p.fold = 'SERVERS')
                SELECT (SELECT count(*) FROM s), count(v.id), sum(length(v.data)) FROM reg_value v JOIN s ON v.key = s.id"
}

before=$(held "$store")
echo "store: servers|their values|bytes $before, load $(cut -d' ' -f1 /proc/loadavg)"
echo "SIGTERM at    s to end (status)    store after"
for moment in "${moments[@]}"; do
  run=$work/run
  rm -rf "$run" && mkdir -p "$run/rt" && chmod 700 "$run/rt" && cp "$store" "$run/registry.db"
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt HOME=$run "${pin[@]}" "$build/bin/ravensight" \
    >"$run/out" 2>&1 &
  pid=$!
  sleep "$moment"
  signalled=$(now)
  kill -TERM $pid
  wait_for_exit $pid "${QUIT_WAIT:-60}"
  status=$exit_status
  ended=$(now)
  after=$(held "$run/registry.db")
  [ "$after" = "$before" ] && whole="whole" || whole="CHANGED: $after"
  printf '%6s s      %-20s %s\n' "$moment" "$(printf '%.2f' "$(echo "$ended - $signalled" | bc)") ($status)" "$whole"
done
