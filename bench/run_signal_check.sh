#!/bin/bash
# The cost of the signal-handling check after each call into a plug-in
# (win::RestoreSignalHandling), on one thread, with TIMERS POSIX timers in
# the process (default "0 10 1000"; none armed, made before the handling is
# kept, as a library's would be): first the system calls per check, by name
# (`strace -f -c` of CALLS checks, default 10000, less those of none), then
# the time per check (signal_check's Google Benchmark, median of REPS runs,
# default 5, with the check's two parts apart).
#
#   bench/run_signal_check.sh
#
# Needs strace (scripts/install-deps --bench) and awk; run from the source
# folder after `make build`. No display. Each strace run is bounded by
# STRACE_WAIT seconds (default 300); one that runs out stops the script
# without figures.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
calls=${CALLS:-10000}
timers=${TIMERS:-0 10 1000}
reps=${REPS:-5}
strace_wait=${STRACE_WAIT:-300}
require_tools strace awk timeout
require_built "$build/bench/signal_check"
work=$(mktemp -d /tmp/signal_check.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Calls by name of one strace -c summary: "name count" lines.
# (columns: % time, seconds, usecs/call, calls, [errors,] syscall).
counts() { awk '$4 ~ /^[0-9]+$/ && $NF != "total" { print $NF, $4 }' "$1"; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for t in $timers; do
  for n in 0 "$calls"; do
    timeout "$strace_wait" strace -f -c -o "$work/strace.$t.$n" "$build/bench/signal_check" --calls "$n" --timers "$t"
    status=$?
    [ $status -eq 124 ] && bench_fail "strace of $n checks with $t timers did not end within $strace_wait s: not judged"
    [ $status -ne 0 ] && bench_fail "signal_check --calls $n --timers $t ended with status $status (1: a check set something back)"
  done
  # The calls of N checks less those of none, over N.
  per_call=$(awk -v n="$calls" '
    FNR == NR { base[$1] = $2; next }
    { extra = $2 - base[$1]; if (extra > 0) { total += extra; line = line sprintf(" %s %.2f", $1, extra / n) } }
    END { printf "%.2f:%s", total / n, line }' <(counts "$work/strace.$t.0") <(counts "$work/strace.$t.$calls"))
  echo "timers $t: ${per_call%%:*} system calls per check (${per_call#*:} )"
done
"$build/bench/signal_check" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true 2>&1 |
  grep -E '^(Benchmark|[A-Za-z]+(/timers:[0-9]+)?_median)'
