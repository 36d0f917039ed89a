#!/bin/bash
# A termination at several moments of a start: seconds from SIGTERM to the
# program's end, for a first start (no verdicts kept: the plug-in files are
# being tried in helper processes) and a later one (verdicts kept: the
# plug-ins load, then the saved servers). Each start on a fresh folder with
# an empty store; the later starts' verdicts come from a start that was let
# finish its trials.
#
#   bench/run_start_termination.sh [MOMENTS...]   (default 0.3 1 2 3 5 8 s)
#
# CPUS pins the program (and its helpers) to those cores (taskset -c, e.g.
# CPUS=0,1); BUSY starts that many busy loops on the same cores for the
# run's length (e.g. BUSY=6 for a load of three times two cores). Without a
# DISPLAY the program runs offscreen. Run from the source folder after
# `make build`.
# Every wait is bounded: QUIT_WAIT (default 60 s) for the end after a
# SIGTERM, TRIALS_WAIT (default 300 s) for the first start's trials; one that
# runs out judges nothing and says so. Needs bc and taskset.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
. "$here/bench/lib.sh"
require_tools bc taskset
require_built "$build/bin/ravensight"
moments=("$@")
[ ${#moments[@]} -eq 0 ] && moments=(0.3 1 2 3 5 8)
work=$(mktemp -d /tmp/start_termination.XXXXXX)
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

# A start in folder $1, ended by SIGTERM $2 s after it began: "seconds-to-end
# exit-status".
run() {
  local folder=$1 moment=$2 pid signalled ended status
  mkdir -p "$folder/rt" && chmod 700 "$folder/rt"
  RAVENSIGHT_REGISTRY=$folder/registry.db XDG_RUNTIME_DIR=$folder/rt "${pin[@]}" "$build/bin/ravensight" \
    >"$folder/out" 2>&1 &
  pid=$!
  sleep "$moment"
  signalled=$(now)
  kill -TERM $pid
  wait_for_exit $pid "${QUIT_WAIT:-60}"
  status=$exit_status
  ended=$(now)
  printf '%.2f %s\n' "$(echo "$ended - $signalled" | bc)" "$status"
}

# Verdicts of a start that was let finish its trials.
mkdir -p "$work/seed/rt" && chmod 700 "$work/seed/rt"
RAVENSIGHT_REGISTRY=$work/seed/registry.db XDG_RUNTIME_DIR=$work/seed/rt "${pin[@]}" "$build/bin/ravensight" \
  >"$work/seed/out" 2>&1 &
seed=$!
begin=$(now)
wait_for_file "$work/seed/plugin-checks" $seed "${TRIALS_WAIT:-300}" || exit 1
echo "a first start's trials ended after $(printf '%.1f' "$(echo "$(now) - $begin" | bc)") s"
kill -TERM $seed
wait_for_exit $seed "${QUIT_WAIT:-60}" || exit 1

echo "plug-in files: $(ls "$build/bin/plugins" | grep -ci '\.rvplugin'), load $(cut -d' ' -f1 /proc/loadavg)"
echo "SIGTERM at    first start: s to end (status)    later start: s to end (status)"
for moment in "${moments[@]}"; do
  rm -rf "$work/first" "$work/later"
  first=$(run "$work/first" "$moment")
  mkdir -p "$work/later" && cp "$work/seed/plugin-checks" "$work/later/"
  later=$(run "$work/later" "$moment")
  printf '%6s s      %-32s %s\n' "$moment" "${first% *} (${first#* })" "${later% *} (${later#* })"
done
