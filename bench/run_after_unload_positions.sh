#!/bin/bash
# How often a file whose fault shows only after its unload is refused, at
# each position of its helper's batch: FIXTURE (default the test plug-in
# that damages freed heap blocks at its last unload) among the 51 plug-ins
# of bin/plugins, with 8*K plug-ins before it, so that it is the (K+1)-th
# file of the first helper's batch (one helper per processor, at most 8:
# on a machine of fewer processors the position is another). RUNS checks
# (default 10) at each position K of POSITIONS (default "0 1 2 3 4 5 6"),
# nothing remembered; BUSY=N runs N busy loops meanwhile (started here and
# ended at the end). Prints, for each position, how often it was refused
# and the first reason.
#
#   bench/run_after_unload_positions.sh [RUNS]
#
# Run from the source folder after `make build` (the test plug-ins are part
# of it); needs no display. plugin_check bounds each trial itself.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
runs=${1:-10}
fixture=${FIXTURE:-$build/tests/fixtures/plugins/crashing/RVTestHeapDamage.rvplugin}
require_built "$build/bench/plugin_check"
[ -f "$fixture" ] || bench_fail "needs $fixture: build first (make build)"
plugins=("$build"/bin/plugins/*.rvplugin)
[ ${#plugins[@]} -ge 48 ] || bench_fail "needs the plug-ins of $build/bin/plugins: build first (make build)"

trap stop_busy_loops EXIT
start_busy_loops
sleep 1
echo "busy loops: ${#busy_loops[@]}, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for k in ${POSITIONS:-0 1 2 3 4 5 6}; do
  before=$((8 * k))
  line=$("$build/bench/plugin_check" --trials "$runs" "${plugins[@]:0:$before}" "$fixture" \
    "${plugins[@]:$before}" | grep -F "$fixture")
  echo "position $k: ${line#"$fixture": }"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
