# Shared by the bench scripts (sourced, not run): what a script needs,
# checked at its start so that it fails at once when something is missing,
# and waits each bounded by the clock that stop as soon as the program they
# wait for has ended. A wait that runs out judges nothing: the script says
# so and stops, it never goes on as if the wait had been met.
#
#   . "$(dirname "$0")/lib.sh"
#   require_tools xdotool bc          # every tool named, or a message and exit 1
#   require_display                   # DISPLAY set and answering, or the same
#   require_built "$build/bin/ravensight"
#   wait_for_window "$pid" 120 || exit   # the program's window (or NAME) shown
#   await_window "$pid" 120 "$log"       # the same, or its last words and exit
#   wait_for_file "$file" "$pid" 60 || exit
#   wait_for_exit "$pid" 60 || exit      # its status in $exit_status
#
# Failures are told on stderr in the script's name. The waits return 1 when
# the program ended first (its status in $exit_status) and 2 when the bound
# ran out (the program is left running: the caller's clean-up ends it).

bench_name=$(basename "$0" .sh)

# Prints a message on stderr in the script's name.
bench_say() { echo "$bench_name: $*" >&2; }

# Prints a message on stderr and ends the script with status 1.
bench_fail() {
  bench_say "$@"
  exit 1
}

# Every tool named is on PATH; else names all that are missing and ends.
require_tools() {
  local missing=() tool
  for tool in "$@"; do command -v "$tool" >/dev/null 2>&1 || missing+=("$tool"); done
  [ ${#missing[@]} -eq 0 ] ||
    bench_fail "needs ${missing[*]} (scripts/install-deps --bench installs the bench scripts' tools)"
}

# A display is set and its X server answers within 10 s; else says which
# and ends. Needs xdotool.
require_display() {
  require_tools xdotool timeout
  [ -n "${DISPLAY:-}" ] || bench_fail "needs a display: DISPLAY is not set (Xvfb :N & export DISPLAY=:N)"
  timeout 10 xdotool getdisplaygeometry >/dev/null 2>&1 ||
    bench_fail "needs a display: $DISPLAY does not answer (is its X server running?)"
}

# Every file named is there and executable (a build output); else ends.
require_built() {
  local file
  for file in "$@"; do
    [ -x "$file" ] || bench_fail "needs $file: build first (make build)"
  done
}

# Whether the process runs (one that ended and was not yet reaped does not).
is_running() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# The status of an ended child of this shell into $exit_status ("?" when
# it is no child of this shell).
collect_status() {
  exit_status="?"
  wait "$1" 2>/dev/null
  local status=$?
  [ $status -ne 127 ] && exit_status=$status
  return 0
}

# Polls COMMAND... every 20 ms until it succeeds (0), the process PID ends
# (1) or LIMIT seconds passed (2), saying which of the last two came; WHAT
# names what was awaited in those messages ("its window").
wait_until() {
  local pid=$1 limit=$2 what=$3
  shift 3
  local end
  end=$(($(date +%s%N) + ${limit%.*} * 1000000000))
  until "$@" >/dev/null 2>&1; do
    if ! is_running "$pid"; then
      collect_status "$pid"
      bench_say "the program (pid $pid) ended with status $exit_status before $what came"
      return 1
    fi
    if [ "$(date +%s%N)" -gt "$end" ]; then
      bench_say "not judged: $what did not come within $limit s"
      return 2
    fi
    sleep 0.02
  done
}

# The process PID and every process below it, one a line.
process_tree() {
  local child
  echo "$1"
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do process_tree "$child"; done
}

# A visible window of the program PID (or of a process below it: the program
# under a wrapper that forks) whose name matches NAME, into $window; fails
# while there is none. A window of another program of that name (a stray
# start on the display) is not taken: each one found by its name is kept only
# if its process is ours. One xdotool search a call, as the polls time it.
own_window() {
  local pid=$1 name=$2 found owner tree=""
  window=""
  for found in $(xdotool search --onlyvisible --name "$name" 2>/dev/null); do
    owner=$(xdotool getwindowpid "$found" 2>/dev/null) || continue
    [ -n "$tree" ] || tree=" $(process_tree "$pid" | tr '\n' ' ')"
    case $tree in *" $owner "*) window=$found && return 0 ;; esac
  done
  return 1
}

# The program PID's visible window whose name matches NAME (default: the
# main window, '^Ravensight'), within LIMIT seconds; its id in $window.
wait_for_window() {
  local pid=$1 limit=$2 name=${3:-^Ravensight}
  wait_until "$pid" "$limit" "its window ($name)" own_window "$pid" "$name"
}

# As wait_for_window, but a wait that fails ends the script, after the last
# lines of the program's output LOG.
await_window() {
  local pid=$1 limit=$2 log=$3
  wait_for_window "$pid" "$limit" "${4:-^Ravensight}" && return
  [ -f "$log" ] && tail -5 "$log" >&2
  exit 1
}

# The file FILE there, while the program PID runs, within LIMIT seconds.
wait_for_file() { wait_until "$2" "$3" "the file $1" test -e "$1"; }

# The program PID ended within LIMIT seconds (its status in $exit_status):
# 0; else it is killed, $exit_status is "killed" and this says so (2).
wait_for_exit() {
  local pid=$1 limit=$2
  local end=$(($(date +%s%N) + ${limit%.*} * 1000000000))
  while is_running "$pid"; do
    if [ "$(date +%s%N)" -gt "$end" ]; then
      kill -KILL "$pid" 2>/dev/null
      collect_status "$pid"
      exit_status=killed
      bench_say "not judged: the program (pid $pid) did not end within $limit s; killed"
      return 2
    fi
    sleep 0.02
  done
  collect_status "$pid"
  return 0
}

# BUSY busy loops (default none) on the cores CPUS names (taskset -c; all
# cores when unset), for a loaded machine; stop_busy_loops ends them.
busy_loops=()
start_busy_loops() {
  local pin=() _
  [ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
  for _ in $(seq "${BUSY:-0}"); do
    "${pin[@]}" sh -c 'while :; do :; done' &
    busy_loops+=($!)
  done
}
stop_busy_loops() {
  local loop
  for loop in "${busy_loops[@]}"; do kill "$loop" 2>/dev/null; done
  return 0
}
