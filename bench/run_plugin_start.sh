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
# Needs a display (DISPLAY; Xvfb will do), xdotool and bc; run from the
# source folder after `make build`. Each wait is bounded: the window within
# WINDOW_WAIT seconds (default 120), the program's end after SIGTERM within
# QUIT_WAIT (default 60); a program that ends before its window, or a bound
# that runs out, stops the script with a message and no figures.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
runs=${1:-5}
loads=${LOADS:-quiet busy}
require_display
require_tools bc getconf
require_built "$build/bin/ravensight"
work=$(mktemp -d /tmp/plugin_start.XXXXXX)
loops=()
pid=""
stop_loops() { [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null; wait "${loops[@]}" 2>/dev/null; loops=(); }
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  stop_loops
  rm -rf "$work"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)

now() { date +%s.%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One start in $1 (its store and verdicts stay there) into $shown (seconds
# to the window), $trials (CPU of the helpers it reaped) and $own (its own
# CPU); ends the script when the program ended before its window or a bound
# ran out.
start() {
  local run=$1 begin stat
  mkdir -p "$run/rt" && chmod 700 "$run/rt"
  begin=$(now)
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt "$build/bin/ravensight" >"$run/out" 2>&1 &
  pid=$!
  await_window "$pid" "${WINDOW_WAIT:-120}" "$run/out"
  shown=$(echo "$(now) - $begin" | bc)
  # utime stime cutime cstime: fields 14 to 17, counted after the name.
  stat=$(sed 's/.*) //' "/proc/$pid/stat" | cut -d' ' -f12-15)
  kill -TERM "$pid"
  wait_for_exit "$pid" "${QUIT_WAIT:-60}" || exit 1
  pid=""
  read -r trials own < <(echo "$stat" | awk -v t="$ticks" '{ printf "%.2f %.2f\n", ($3 + $4) / t, ($1 + $2) / t }')
  shown=$(printf '%.2f' "$shown")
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
    start "$work/run"
    first=$shown ftrials=$trials fown=$own
    start "$work/run"
    later=$shown ltrials=$trials lown=$own
    firsts+=("$first") laters+=("$later") cpus+=("$ftrials")
    echo "$load run $i (load $(cut -d' ' -f1 /proc/loadavg)): first start $first s (trials ${ftrials} CPU-s," \
         "program $fown CPU-s), later start $later s (trials $ltrials CPU-s, program $lown CPU-s)"
  done
  f=$(printf '%s\n' "${firsts[@]}" | median) l=$(printf '%s\n' "${laters[@]}" | median)
  c=$(printf '%s\n' "${cpus[@]}" | median)
  echo "$load medians: first start $f s, later start $l s, first/later $(echo "scale=2; $f / $l" | bc)," \
       "trials' CPU $c s"
  stop_loops
done
