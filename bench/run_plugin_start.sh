#!/bin/bash
# The start-up's cost of trying the plug-in files: seconds from the start to
# the window shown, with an empty store, for a first start (no verdicts
# kept: every plug-in file is tried in helper processes) and for a later
# one (the verdicts kept beside the store: nothing is tried), RUNS times
# each (default 5), each run on a fresh folder; first quiet, then with busy
# loops on every core (started here and stopped at the end; LOADS=quiet or
# LOADS=busy for one of them). Beside each start: the CPU seconds of its
# trials (the helpers it reaped) and of the program itself up to the window.
# Ends with the medians and the first start's over the later one's.
#
#   bench/run_plugin_start.sh [RUNS]
#
# Needs a display (DISPLAY; Xvfb will do) and xdotool; run from the source
# folder after `make build`.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
runs=${1:-5}
loads=${LOADS:-quiet busy}
: "${DISPLAY:?a display is needed (Xvfb :N & export DISPLAY=:N)}"
work=$(mktemp -d /tmp/plugin_start.XXXXXX)
loops=()
stop_loops() { [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null; wait "${loops[@]}" 2>/dev/null; loops=(); }
trap 'stop_loops; rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One start in $1 (its store and verdicts stay there): "seconds to the
# window, CPU of the helpers it reaped, its own CPU".
start() {
  local run=$1 begin pid shown stat
  mkdir -p "$run/rt" && chmod 700 "$run/rt"
  begin=$(now)
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt "$build/bin/ravensight" >"$run/out" 2>&1 &
  pid=$!
  # Polled every 20 ms (--sync looks every half second).
  until xdotool search --onlyvisible --name '^Ravensight' >/dev/null 2>&1; do sleep 0.02; done
  shown=$(echo "$(now) - $begin" | bc)
  # utime stime cutime cstime: fields 14 to 17, counted after the name.
  stat=$(sed 's/.*) //' "/proc/$pid/stat" | cut -d' ' -f12-15)
  kill -TERM $pid
  wait $pid
  echo "$shown $stat" | awk -v t="$ticks" '{ printf "%.2f %.2f %.2f\n", $1, ($4 + $5) / t, ($2 + $3) / t }'
}

echo "plug-in files: $(ls "$build/bin/plugins" | grep -ci '\.rvplugin')"
for load in $loads; do
  if [ "$load" = busy ]; then
    for _ in $(seq "$(nproc)"); do sh -c 'while :; do :; done' & loops+=($!); done
    sleep 1
  fi
  firsts=() laters=() cpus=()
  for i in $(seq "$runs"); do
    rm -rf "$work/run"
    read -r first trials own < <(start "$work/run")
    read -r later ltrials lown < <(start "$work/run")
    firsts+=("$first") laters+=("$later") cpus+=("$trials")
    echo "$load run $i (load $(cut -d' ' -f1 /proc/loadavg)): first start $first s (trials ${trials} CPU-s," \
         "program $own CPU-s), later start $later s (trials $ltrials CPU-s, program $lown CPU-s)"
  done
  f=$(printf '%s\n' "${firsts[@]}" | median) l=$(printf '%s\n' "${laters[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  echo "$load medians: first start $f s, later start $l s, first/later $(echo "scale=2; $f / $l" | bc)," \
       "trials' CPU $c s"
  stop_loops
done
