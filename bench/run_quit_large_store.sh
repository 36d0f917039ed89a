#!/bin/bash
# A termination at several moments of a start with a large store, and once
# the window shows: seconds and CPU seconds from SIGTERM to the program's
# end, and whether the store still holds every server as it did before.
#
#   bench/run_quit_large_store.sh [FRACTIONS...]   (default 0.1 0.3 0.5 0.7 0.9)
#
# large_import makes a store of COUNT servers (default 100,000; Kyanite's
# plug-in, none monitored); one start, quiet, is let show its window and
# quit, so the store holds the list's order and the plug-in files' verdicts
# are kept beside it, as after a user's first start. Then, with BUSY busy
# loops (default 6) on the cores CPUS (default 0,1: a load of three times
# their number), the program and its helpers pinned to them:
#   - a start let show its window, terminated 1 s later;
#   - a start terminated at each FRACTION of the seconds that start took to
#     show its window (the store's check, the plug-ins, "Handling Saved
#     Servers": the phase each lands in depends on the machine).
# Each run starts on a fresh copy of the store; after it, every server key
# and value below "Servers" is compared with the copy's (any line missing is
# a server setting lost). STORE=DIR reuses a store that an earlier run kept
# with KEEP=DIR (skips large_import and the first start).
#
# Every wait is bounded: WINDOW_LIMIT (default 900 s) for a window, QUIT_LIMIT
# (default 60 s) for the end after SIGTERM; a program that outlives it is
# reported "not ended" and killed. Needs a display (DISPLAY; Xvfb will do),
# xdotool, sqlite3, taskset, bc and /usr/bin/time; run from the source folder
# after `make build`.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
kyanite=f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca
count=${COUNT:-100000}
cpus=${CPUS:-0,1}
busy=${BUSY:-6}
window_limit=${WINDOW_LIMIT:-900}
quit_limit=${QUIT_LIMIT:-60}
fractions=("$@")
[ ${#fractions[@]} -eq 0 ] && fractions=(0.1 0.3 0.5 0.7 0.9)

fail() { echo "run_quit_large_store: $*" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || fail "a display is needed (Xvfb :N & export DISPLAY=:N)"
for tool in xdotool sqlite3 taskset bc; do
  command -v "$tool" >/dev/null || fail "$tool is needed (apt-get install $tool)"
done
[ -x /usr/bin/time ] || fail "/usr/bin/time is needed (apt-get install time)"
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "the display $DISPLAY does not answer"
[ -x "$build/bin/ravensight" ] && [ -x "$build/bench/large_import" ] || fail "build first: make build"

work=$(mktemp -d /tmp/quit_large_store.XXXXXX)
loops=()
program=""
stop_loops() {
  [ ${#loops[@]} -gt 0 ] && kill "${loops[@]}" 2>/dev/null
  [ ${#loops[@]} -gt 0 ] && wait "${loops[@]}" 2>/dev/null
  loops=()
}
cleanup() {
  stop_loops
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ticks=$(getconf CLK_TCK)

now() { date +%s.%N; }
alive() { kill -0 "$1" 2>/dev/null; }

# Every key below "Servers" with its path, and each value of it: one line each.
servers_dump() {
  sqlite3 "$1" "WITH RECURSIVE k(id, path) AS (
      SELECT id, name FROM reg_key WHERE parent = (SELECT min(id) FROM reg_key WHERE fold = 'SERVERS')
      UNION ALL SELECT c.id, k.path || '\\' || c.name FROM reg_key c JOIN k ON c.parent = k.id)
    SELECT k.path, v.name, v.type, hex(v.data) FROM k LEFT JOIN reg_value v ON v.key = k.id;" | LC_ALL=C sort
}
server_count() {
  sqlite3 "$1" "SELECT count(*) FROM reg_key WHERE parent = (SELECT min(id) FROM reg_key WHERE fold = 'SERVERS')"
}

# Waits until the program's own window shows or it ends or the limit passes:
# "shown SECONDS", "ended" or "limit". Without --all xdotool takes a window
# that meets any one condition: another program's of that name.
wait_window() {
  local pid=$1 begin=$2 limit=$3
  while :; do
    if xdotool search --all --onlyvisible --pid "$pid" --name '^Ravensight' >/dev/null 2>&1; then
      echo "shown $(echo "$(now) - $begin" | bc)"
      return
    fi
    alive "$pid" || { echo ended; return; }
    [ "$(echo "$(now) - $begin > $limit" | bc)" = 1 ] && { echo limit; return; }
    sleep 0.02
  done
}

# The program under /usr/bin/time ($1's child): its pid once it is there.
program_of() {
  local timer=$1 child=""
  for _ in $(seq 500); do
    child=$(cat "/proc/$timer/task/$timer/children" 2>/dev/null | cut -d' ' -f1)
    [ -n "$child" ] && { echo "$child"; return; }
    alive "$timer" || return
    sleep 0.01
  done
}

# One start in folder $1 on a copy of store $2, terminated at $3 seconds
# after it began ("window": 1 s after the window shows). Prints
# "window_s quit_s quit_cpu_s exit lost servers".
run() {
  local folder=$1 store=$2 moment=$3
  rm -rf "$folder" && mkdir -p "$folder/rt" "$folder/home" && chmod 700 "$folder/rt"
  cp "$store/registry.db" "$folder/registry.db"
  [ -e "$store/plugin-checks" ] && cp "$store/plugin-checks" "$folder/"
  local begin timer pid shown=- state before asked ended status quit_cpu lost
  begin=$(now)
  HOME=$folder/home RAVENSIGHT_REGISTRY=$folder/registry.db XDG_RUNTIME_DIR=$folder/rt \
    taskset -c "$cpus" /usr/bin/time -f "%U %S" -o "$folder/time" "$build/bin/ravensight" >"$folder/out" 2>&1 &
  timer=$!
  pid=$(program_of $timer)
  [ -n "$pid" ] || { echo "- - - did-not-start - -"; wait $timer; return; }
  program=$pid
  if [ "$moment" = window ]; then
    state=$(wait_window "$pid" "$begin" "$window_limit")
    case $state in
      shown*) shown=$(printf '%.1f' "${state#shown }"); sleep 1 ;;
      ended) echo "$shown - - ended-before-its-window - -"; wait $timer; program=""; return ;;
      limit) echo "$shown - - no-window-within-${window_limit}s - -"; kill -KILL "$pid"; wait $timer; program=""; return ;;
    esac
  else
    sleep "$moment"
    alive "$pid" || { echo "- - - ended-before-the-signal - -"; wait $timer; program=""; return; }
  fi
  # utime and stime: fields 14 and 15, counted after the name.
  before=$(sed 's/.*) //' "/proc/$pid/stat" | cut -d' ' -f12-13)
  asked=$(now)
  kill -TERM "$pid"
  while alive "$pid" && [ "$(echo "$(now) - $asked < $quit_limit" | bc)" = 1 ]; do sleep 0.02; done
  if alive "$pid"; then
    kill -KILL "$pid"
    wait $timer
    program=""
    echo "$shown not-ended-within-${quit_limit}s - killed - -"
    return
  fi
  ended=$(now)
  wait $timer
  status=$?
  program=""
  quit_cpu=$(echo "$before $(cat "$folder/time" | tail -1)" |
    awk -v t="$ticks" '{ printf "%.2f", $3 + $4 - ($1 + $2) / t }')
  lost=$(LC_ALL=C comm -23 "$work/before.txt" <(servers_dump "$folder/registry.db") | wc -l)
  printf '%s %.2f %s %s %s %s\n' "$shown" "$(echo "$ended - $asked" | bc)" "$quit_cpu" "$status" "$lost" \
    "$(server_count "$folder/registry.db")"
}

if [ -n "${STORE:-}" ]; then
  [ -e "$STORE/registry.db" ] || fail "no registry.db in $STORE"
  store=$STORE
else
  store=$work/store
  echo "making a store of $count servers (large_import)"
  "$build/bench/large_import" --count "$count" --plugin $kyanite --keep "$store" >"$work/import.out" 2>&1 ||
    fail "large_import failed: $(tail -3 "$work/import.out")"
  rm -f "$store/servers.xml"
  # A first start, quiet and unpinned: the plug-ins' verdicts and the list's
  # order are kept.
  mkdir -p "$work/first/rt" "$work/first/home" && chmod 700 "$work/first/rt"
  HOME=$work/first/home RAVENSIGHT_REGISTRY=$store/registry.db XDG_RUNTIME_DIR=$work/first/rt \
    "$build/bin/ravensight" >"$work/first/out" 2>&1 &
  program=$!
  state=$(wait_window $program "$(now)" "$window_limit")
  [ "${state%% *}" = shown ] || fail "the first start's window: $state"
  kill -TERM $program
  for _ in $(seq $((quit_limit * 10))); do alive $program || break; sleep 0.1; done
  alive $program && fail "the first start did not end within ${quit_limit}s of SIGTERM"
  wait $program
  program=""
  [ -e "$store/plugin-checks" ] || cp "$work/first/plugin-checks" "$store/" 2>/dev/null
  if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$store/registry.db" "$store/plugin-checks" "$KEEP/" 2>/dev/null; fi
fi
servers_dump "$store/registry.db" >"$work/before.txt"
held=$(server_count "$store/registry.db")
echo "store: $held servers, $(wc -l <"$work/before.txt") key and value lines below Servers"

for _ in $(seq "$busy"); do taskset -c "$cpus" sh -c 'while :; do :; done' & loops+=($!); done
sleep 1
echo "cores $cpus, $busy busy loops, load $(cut -d' ' -f1 /proc/loadavg)"
echo "SIGTERM at        window_s  quit_s  quit_cpu_s  exit  lost  servers"
read -r shown quit cpu status lost after < <(run "$work/run" "$store" window)
printf '%-16s  %-8s  %-6s  %-10s  %-4s  %-4s  %s\n' "window + 1 s" "$shown" "$quit" "$cpu" "$status" "$lost" "$after"
if [[ "$shown" =~ ^[0-9.]+$ ]]; then
  for fraction in "${fractions[@]}"; do
    moment=$(printf '%.1f' "$(echo "$shown * $fraction" | bc -l)")
    read -r _ quit cpu status lost after < <(run "$work/run" "$store" "$moment")
    printf '%-16s  %-8s  %-6s  %-10s  %-4s  %-4s  %s\n' "$moment s" "-" "$quit" "$cpu" "$status" "$lost" "$after"
  done
else
  echo "no window: the moments of the start are not tried"
fi
echo "load at the end $(cut -d' ' -f1 /proc/loadavg)"
