#!/bin/bash
# The start-up's cost of trying the plug-in files: seconds from the start to
# the window shown, with an empty store, for a first start (no verdicts
# kept: every plug-in file is tried in a helper process) and for a later
# one (the verdicts kept beside the store: nothing is tried), RUNS times
# each (default 5), each run on a fresh folder.
#
#   bench/run_plugin_start.sh [RUNS]
#
# Needs a display (DISPLAY; Xvfb will do) and xdotool; run from the source
# folder after `make build`.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
runs=${1:-5}
: "${DISPLAY:?a display is needed (Xvfb :N & export DISPLAY=:N)}"
work=$(mktemp -d /tmp/plugin_start.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

# One start in $1 (its store and verdicts stay there): seconds to the window.
start() {
  local run=$1 begin pid shown
  mkdir -p "$run/rt" && chmod 700 "$run/rt"
  begin=$(now)
  RAVENSIGHT_REGISTRY=$run/registry.db XDG_RUNTIME_DIR=$run/rt "$build/bin/ravensight" >"$run/out" 2>&1 &
  pid=$!
  # Polled every 20 ms (--sync looks every half second).
  until xdotool search --onlyvisible --name '^Ravensight' >/dev/null 2>&1; do sleep 0.02; done
  shown=$(echo "$(now) - $begin" | bc)
  kill -TERM $pid
  wait $pid
  echo "$shown"
}

echo "plug-in files: $(ls "$build/bin/plugins" | grep -ci '\.rvplugin')"
for i in $(seq "$runs"); do
  rm -rf "$work/run"
  first=$(start "$work/run")
  later=$(start "$work/run")
  echo "run $i: first start ${first} s, later start ${later} s"
done
