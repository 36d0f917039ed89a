#!/bin/bash
# The trial's verdict on a loaded machine: the test plug-in that faults in
# its first ping, among the 51 plug-ins of bin/plugins, checked RUNS times
# (default 20) with nothing remembered while busy loops keep every core of
# the machine busy (started here and stopped at the end). Prints how often
# each file was refused; the faulting one must be refused every time and
# no other ever.
#
#   bench/run_trial_under_load.sh [RUNS]
#
# Run from the source folder after `make build` (the test plug-ins are part
# of it); needs no display. plugin_check bounds each trial itself.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
runs=${1:-20}
fault=$build/tests/fixtures/plugins/crashing/RVTestPingFault.rvplugin
require_tools nproc
require_built "$build/bench/plugin_check"
[ -f "$fault" ] || bench_fail "needs $fault: build first (make build)"

loops=()
stop() { [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null; wait 2>/dev/null; }
trap stop EXIT
for _ in $(seq "$(nproc)"); do
  sh -c 'while :; do :; done' &
  loops+=($!)
done
sleep 1
echo "busy loops: ${#loops[@]}, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$("$build/bench/plugin_check" --trials "$runs" "$fault" "$build"/bin/plugins/*.rvplugin)
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$out" | grep -F "$fault"
others=$(echo "$out" | grep -vF "$fault" | grep -vc "refused in 0 of")
echo "other plug-in files refused at least once: $others of $(echo "$out" | grep -vcF "$fault")"
echo "$out" | grep -vF "$fault" | grep -v "refused in 0 of"
echo "$out" | grep -F "$fault" | grep -q "refused in $runs of $runs trials"
