#!/bin/bash
# The quit with a plug-in that takes 10 ms for each server's removal (one
# that flushes each server's state; tests/fixtures/plugins/data/slowremove.txt)
# and COUNT of its servers (default 500): seconds from SIGTERM to the
# program's end, its exit status and whether the quit's deadline ended it
# (its line on stderr), RUNS times (default 3). The program runs offscreen
# from a folder of its own whose only plug-in is that one (a helper beside
# it passes it untried); the start is through once the plug-in has recorded
# every server's add.
#
#   bench/run_quit_slow_removal.sh [RUNS]
#
# BUILD names the build whose program runs (default build/); FIXTURES the
# folder of the test plug-ins (default $BUILD/tests/fixtures/plugins), so an
# older build's program can be timed with this build's plug-in. Needs bc and
# the build's bench/large_import. Each wait is bounded: the start within
# START_WAIT seconds (default 120), the end after SIGTERM within QUIT_WAIT
# (default 60); a bound that runs out stops the script with no figures.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
build=${BUILD:-$here/build}
fixtures=${FIXTURES:-$build/tests/fixtures/plugins}
runs=${1:-3}
count=${COUNT:-500}
slow=5a1d0c2e-0000-4000-8000-000000000053
require_tools bc
require_built "$build/bin/ravensight" "${IMPORT:-$here/build/bench/large_import}"
[ -f "$fixtures/RVTestSlowRemove.rvplugin" ] || bench_fail "needs $fixtures/RVTestSlowRemove.rvplugin: build first"
work=$(mktemp -d /tmp/quit_slow_removal.XXXXXX)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
now() { date +%s.%N; }

# The program folder: the program, its libraries and icons, the plug-in and
# a helper that passes every file.
folder=$work/program
mkdir -p "$folder/plugins"
cp "$build/bin/ravensight" "$folder/"
for lib in "$build"/bin/*.so*; do ln -s "$lib" "$folder/"; done
cp -r "$build/bin/icons" "$folder/"
cp "$fixtures/RVTestSlowRemove.rvplugin" "$folder/plugins/"
printf '#!/bin/sh\necho B >&3\nshift\ni=0\nfor f in "$@"; do\n  printf '"'"'T\\t%%d\\nF\\n'"'"' $i >&3\n  i=$((i + 1))\ndone\n' \
  >"$folder/rvplugcheck"
chmod +x "$folder/rvplugcheck"
"${IMPORT:-$here/build/bench/large_import}" --count "$count" --plugin "$slow" --keep "$work/store" >/dev/null ||
  bench_fail "large_import failed"

adds() { grep -c ': add ' "$1" 2>/dev/null || echo 0; }
quits=()
for i in $(seq "$runs"); do
  run=$work/run$i
  mkdir -p "$run/rt" && chmod 700 "$run/rt"
  cp "$work/store/registry.db" "$run/"
  RVTEST_PLUGIN_LOG=$run/plugin.log QT_QPA_PLATFORM=offscreen RAVENSIGHT_REGISTRY=$run/registry.db \
    XDG_RUNTIME_DIR=$run/rt "$folder/ravensight" >"$run/out" 2>&1 &
  pid=$!
  wait_until "$pid" "${START_WAIT:-120}" "every server's add" \
    sh -c "[ \"\$(grep -c ': add ' '$run/plugin.log' 2>/dev/null)\" -ge $count ]" || exit 1
  asked=$(now)
  kill -TERM "$pid"
  wait_for_exit "$pid" "${QUIT_WAIT:-60}" || exit 1
  pid=""
  took=$(printf '%.2f' "$(echo "$(now) - $asked" | bc)")
  deadline=no
  grep -q 'the quit did not end within its bound' "$run/out" && deadline=yes
  quits+=("$took")
  echo "run $i (load $(cut -d' ' -f1 /proc/loadavg)): quit $took s, exit status $exit_status, deadline taken: $deadline"
done
echo "median quit: $(printf '%s\n' "${quits[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }') s"
