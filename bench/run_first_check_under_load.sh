#!/bin/bash
# First starts' plug-in check on a loaded machine: RUNS (default 200) checks
# of the 51 plug-ins of bin/plugins, each with a fresh verdict file as a
# first start has, while busy loops keep the machine loaded to twice its
# cores (BUSY overrides their number; started here and ended at the end).
# CPUS=0,1 pins the check, its helpers and the busy loops to those cores
# (twice their number of loops by default), for a load the rest of the
# machine does not share.
# Every plug-in is sound: a check that tells the user of a failure ("A trial
# load of the plugins failed after a file had passed ...") or refuses a file
# is a false report. STALLS=1 also stops and continues the checking process
# at random (60-110 ms stopped, 5-20 ms running), as a scheduler under a
# heavier load does. Exit status 0 when no check made a false report.
#
#   bench/run_first_check_under_load.sh [RUNS]
#
# Run from the source folder after `make build`; needs no display.
# plugin_check bounds each trial itself.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
runs=${1:-200}
require_tools nproc
require_built "$build/bench/plugin_check" "$build/bin/rvplugcheck"

pin=()
cores=$(nproc)
if [ -n "${CPUS:-}" ]; then
  require_tools taskset
  pin=(taskset -c "$CPUS")
  cores=$("${pin[@]}" nproc)
fi
BUSY=${BUSY:-$((2 * cores))}
stall_loop=""
stop() {
  [ -n "$stall_loop" ] && kill "$stall_loop" 2>/dev/null
  stop_busy_loops
  wait 2>/dev/null
}
trap stop EXIT
start_busy_loops
sleep 1
echo "busy loops: ${#busy_loops[@]}, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
# SIGHUP ignored: a stopped process whose group is left orphaned (this
# script's caller ended) gets one.
(
  trap '' HUP
  exec "${pin[@]}" "$build/bench/plugin_check" --first "$runs"
) &
check=$!
if [ "${STALLS:-0}" = 1 ]; then
  (
    while kill -STOP "$check" 2>/dev/null; do
      sleep "$(printf '0.%03d' $((60 + RANDOM % 51)))"
      kill -CONT "$check" 2>/dev/null || break
      sleep "$(printf '0.%03d' $((5 + RANDOM % 16)))"
    done
  ) &
  stall_loop=$!
fi
wait "$check"
status=$?
[ -n "$stall_loop" ] && kill "$stall_loop" 2>/dev/null
kill -CONT "$check" 2>/dev/null
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
