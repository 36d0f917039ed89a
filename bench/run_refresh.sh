#!/usr/bin/env bash
# The refresh benchmark in one go, over one fake farm per protocol: first
# COUNT Quake 3 servers (Kyanite, quakestat -q3s), then COUNT Source servers
# (Agate, -a2s). On each farm, one after the other: our engine
# (refresh_pass: first pass, idle, later passes), the design's floor
# (refresh_floor: the same exchanges with nothing else) and quakestat.
# Prints their figures and the ratios of this one run: ours/floor and
# floor/quakestat beside the targets. Then, unless SCALE is empty, our later
# pass over the first 50, 125 and 250 servers of the farm: the main thread's
# CPU per server at each count.
#
#   make build && scripts/install-deps --bench && bench/run_refresh.sh
#
# Environment: BUILD (default build), COUNT (default 250), TIMEOUT (our
# query time-out in seconds, default 5), PASSES (later passes whose median
# counts, default 5), SCALE (default "50 125 250"), FARM_WAIT (seconds the
# farm may take to start, default 60; one that ends first stops the script).
# Needs quakestat (Debian's qstat) and /usr/bin/python3; no display.
set -euo pipefail

cd "$(dirname "$0")/.."
. bench/lib.sh
BUILD=${BUILD:-build}
COUNT=${COUNT:-250}
TIMEOUT=${TIMEOUT:-5}
PASSES=${PASSES:-5}
SCALE=${SCALE-50 125 250}
BENCH=$BUILD/bench
require_tools quakestat /usr/bin/python3 awk
require_built "$BENCH/refresh_pass" "$BENCH/refresh_floor" "$BENCH/fake_farm"
ulimit -n "$(ulimit -Hn)"

work=$(mktemp -d)
farm=""
cleanup() {
  [[ -n $farm ]] && kill "$farm" 2>/dev/null && wait_for_exit "$farm" 30 || true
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
  wait_for_file "$work/ports" "$farm" "${FARM_WAIT:-60}" || { cat "$work/farm.log" >&2; exit 1; }
  sed "s/^/$qtype /" "$work/ports" >"$work/qstat-servers"

  local ours floor theirs answered
  ours=$(measure "$BENCH/refresh_pass" --plugin "$plugin" --servers "$work/ports" --timeout "$TIMEOUT" --passes "$PASSES")
  floor=$("$BENCH/refresh_floor" --protocol "$protocol" --servers "$work/ports" --timeout "$((TIMEOUT * 1000))" \
          --passes "$PASSES")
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
       "cpu_s $(field later_cpu_s "$line") main_cpu_s $(field later_main_cpu_s "$line")" \
       "answered $(field later_answered "$line")/$COUNT" \
       "| setup_s $(field setup_s "$line") setup_cpu_s $(field setup_cpu_s "$line") idle_cpu_pct $(field idle_cpu_pct "$line")" \
       "(monitored $(field monitored "$line")) peak_rss_mb $(field peak_rss_mb "$line")" \
       "| whole process: $(tail -1 <<<"$ours" | sed 's/^measured //')"
  echo "$plugin floor: first pass wall_s $(field wall_s "$floor") cpu_s $(field cpu_s "$floor")" \
       "| later pass wall_s $(field later_wall_s "$floor") cpu_s $(field later_cpu_s "$floor")" \
       "answered $(field later_answered "$floor")/$COUNT"
  echo "$plugin qstat: wall_s $(field wall_s "$qline") cpu_s $(field cpu_s "$qline")" \
       "answered $answered/$COUNT peak_rss_mb $(field peak_rss_mb "$qline")"
  # The targets' ratios, from this one run.
  awk -v p="$plugin" -v fw="$(field wall_s "$line")" -v lw="$(field later_wall_s "$line")" \
      -v lc="$(field later_cpu_s "$line")" -v qw="$(field wall_s "$qline")" -v qc="$(field cpu_s "$qline")" \
      -v flc="$(field later_cpu_s "$floor")" -v flw="$(field later_wall_s "$floor")" \
      -v setup="$(field setup_s "$line")" -v idle="$(field idle_cpu_pct "$line")" -v rss="$(field peak_rss_mb "$line")" \
      -v n="$COUNT" 'function r(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "inf" }
      BEGIN { printf "%s ratios: later ours/floor cpu %s (<= 1.5) wall %s | floor/qstat cpu %s wall %s" \
                     " | later/qstat wall %s (<= 3) cpu %s (<= 4) | first/later wall %s (<= 1.5)" \
                     " | setup %.2f s (<= 1) | idle %.3f %% (<= 0.2) | rss %.0f KB/server (<= 256)\n",
                     p, r(lc, flc), r(lw, flw), r(flc, qc), r(flw, qw), r(lw, qw), r(lc, qc), r(fw, lw),
                     setup, idle, rss * 1024 / n }'

  # The main thread's CPU per server of a later pass, at each count.
  if [[ -n $SCALE ]]; then
    local k out per=""
    for k in $SCALE; do
      (( k <= COUNT )) || continue
      head -"$k" "$work/ports" >"$work/ports-$k"
      out=$("$BENCH/refresh_pass" --plugin "$plugin" --servers "$work/ports-$k" --timeout "$TIMEOUT" \
            --passes "$PASSES" --idle 0.2)
      per+=" $k $(field later_main_cpu_s "$out")"
    done
    awk -v p="$plugin" -v per="$per" 'BEGIN {
      n = split(per, f, " "); line = ""
      for (i = 1; i < n; i += 2) {
        us = f[i + 1] * 1e6 / f[i]; line = line sprintf(" %d: %.1f", f[i], us)
        if (i == 1 || us < lo) lo = us
        if (i == 1 || us > hi) hi = us
      }
      printf "%s main thread us/server of a later pass:%s | max/min %.2f (<= 1.2)\n", p, line, (lo > 0 ? hi / lo : 0)
    }'
  fi
  kill "$farm"; wait_for_exit "$farm" 30 || true; farm=""
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
run_pair quake3 Kyanite Q3S
run_pair source Agate A2S
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
