#!/usr/bin/env bash
# The refresh benchmark in one go: our engine (refresh_pass) and quakestat
# over the same fake servers, first COUNT Quake 3 servers (Kyanite, -q3s),
# then COUNT Source servers (Agate, -a2s). Prints, per plug-in, our first
# pass, a later pass, the set-up of the servers and the idle CPU with the
# monitored ones (250 at most), quakestat's run, and the targets' ratios.
#
#   make build && scripts/install-deps --bench && bench/run_refresh.sh
#
# Environment: BUILD (default build), COUNT (default 1000), TIMEOUT (our
# query time-out in seconds, default 5).
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
COUNT=${COUNT:-1000}
TIMEOUT=${TIMEOUT:-5}
BENCH=$BUILD/bench
command -v quakestat >/dev/null || { echo "run_refresh: quakestat missing (scripts/install-deps --bench)" >&2; exit 1; }
[[ -x $BENCH/refresh_pass && -x $BENCH/fake_farm ]] || { echo "run_refresh: build first (make build)" >&2; exit 1; }
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
farm=""
cleanup() {
  [[ -n $farm ]] && kill "$farm" 2>/dev/null && wait "$farm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Runs a command; prints its output, then wall time, CPU time (user + system)
# and peak memory of the command as seen by its parent.
measure() {
  /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
run = subprocess.run(sys.argv[1:], capture_output=True, text=True)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
sys.stdout.write(run.stdout)
sys.stderr.write(run.stderr)
print(f"measured wall_s {wall:.3f} cpu_s {usage.ru_utime + usage.ru_stime:.3f} "
      f"peak_rss_mb {usage.ru_maxrss / 1024:.1f} rc {run.returncode}")
PY
}

field() { sed -n "s/.* $1 \([0-9.]*\).*/\1/p" <<<"$2" | tail -1; }

run_pair() {
  local protocol=$1 plugin=$2 qtype=$3
  rm -f "$work/ports"
  "$BENCH/fake_farm" --protocol "$protocol" --count "$COUNT" --ports-file "$work/ports" 2>"$work/farm.log" &
  farm=$!
  for _ in $(seq 600); do [[ -f $work/ports ]] && break; sleep 0.1; done
  [[ -f $work/ports ]] || { echo "run_refresh: the farm did not start" >&2; cat "$work/farm.log" >&2; exit 1; }
  sed "s/^/$qtype /" "$work/ports" >"$work/qstat-servers"

  local ours theirs answered
  ours=$(measure "$BENCH/refresh_pass" --plugin "$plugin" --servers "$work/ports" --timeout "$TIMEOUT")
  # Rules and players too, as our plug-ins fetch them.
  theirs=$(measure quakestat -R -P -maxsim "$COUNT" -raw , -nh -f "$work/qstat-servers")
  # A server's raw line has its name, map and counts when it answered, and
  # only DOWN, TIMEOUT or an error word after the address when it did not.
  answered=$(awk -F, -v type="$qtype" '$1 == type && NF > 3' <<<"$theirs" | wc -l)

  local line qline
  line=$(head -1 <<<"$ours")
  qline=$(tail -1 <<<"$theirs")
  echo "$plugin ours:  first pass wall_s $(field wall_s "$line") cpu_s $(field cpu_s "$line")" \
       "answered $(field answered "$line")/$COUNT | later pass wall_s $(field later_wall_s "$line")" \
       "cpu_s $(field later_cpu_s "$line") answered $(field later_answered "$line")/$COUNT" \
       "| setup_s $(field setup_s "$line") setup_cpu_s $(field setup_cpu_s "$line") idle_cpu_pct $(field idle_cpu_pct "$line")" \
       "(monitored $(field monitored "$line")) peak_rss_mb $(field peak_rss_mb "$line")" \
       "| whole process: $(tail -1 <<<"$ours" | sed 's/^measured //')"
  echo "$plugin qstat: wall_s $(field wall_s "$qline") cpu_s $(field cpu_s "$qline")" \
       "answered $answered/$COUNT peak_rss_mb $(field peak_rss_mb "$qline")"
  # The targets' ratios, from this one run.
  awk -v p="$plugin" -v fw="$(field wall_s "$line")" -v lw="$(field later_wall_s "$line")" \
      -v lc="$(field later_cpu_s "$line")" -v qw="$(field wall_s "$qline")" -v qc="$(field cpu_s "$qline")" \
      -v setup="$(field setup_s "$line")" -v idle="$(field idle_cpu_pct "$line")" -v rss="$(field peak_rss_mb "$line")" \
      -v n="$COUNT" 'function r(a, b) { return b > 0 ? sprintf("%.1f", a / b) : "inf" }
      BEGIN { printf "%s ratios: later/qstat wall %s (<= 3) cpu %s (<= 4) | first/later wall %s (<= 1.5)" \
                     " | setup %.2f s (<= 1) | idle %.3f %% (<= 0.2) | rss %.0f KB/server (<= 256)\n",
                     p, r(lw, qw), r(lc, qc), r(fw, lw), setup, idle, rss * 1024 / n }'
  kill "$farm"; wait "$farm" 2>/dev/null || true; farm=""
}

run_pair quake3 Kyanite Q3S
run_pair source Agate A2S
