#!/usr/bin/env bash
# The lanes' runners over small ctest projects of their own: a lane with no
# test to run fails, a flaky test fails it, each skipped case is named, a skip fails where every
# peer is required unless it is allowed; the selection check (over the
# selection fixtures built beside gtest_cases) fails where a case would run
# under no file's test or under two; a fuzz target fails the fuzz lane on a
# sanitizer report whatever its exit, or when it leaves files behind, and one
# that tested only part is named.
# usage: test_lanes.sh SCRIPTS_FOLDER GTEST_CASES_PROGRAM|- [FUZZ_OVERFLOW]
# "-": the fuzz lane's checks only (make fuzz-smoke, which gives the fuzz
# build's target that overflows on purpose as FUZZ_OVERFLOW).
set -uo pipefail
scripts=${1:?scripts folder}
cases=${2:?the gtest_cases fixture, or -}
overflow=${3:+$(realpath "$3")}
if [ -n "${3:-}" ] && [ ! -x "$overflow" ]; then
  echo "FAIL  no fuzz target to check the lane with: $3"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A copy of the runner, so that each project has an allow-list of its own.
mkdir "$work/scripts"
cp "$scripts/run-tests" "$work/scripts/"
: >"$work/scripts/skips-allowed"

# project NAME [TEST ENV-OR-- ARGS...]...: a ctest folder whose tests run the
# fixture under their own names (GoogleTest names its results after argv[0]).
project() {
  local folder="$work/$1"
  shift
  mkdir -p "$folder"
  : >"$folder/CTestTestfile.cmake"
  while [ $# -ge 3 ]; do
    local name=$1 env=$2 args=$3
    shift 3
    ln -sf "$cases" "$folder/${name//\//_}"
    echo "add_test($name \"$folder/${name//\//_}\" $args)" >>"$folder/CTestTestfile.cmake"
    [ "$env" != - ] && echo "set_tests_properties($name PROPERTIES ENVIRONMENT \"$env\")" >>"$folder/CTestTestfile.cmake"
  done
  echo "$folder"
}

# expect WHAT RC PATTERN -- command...: the command's exit is zero (RC 0) or
# not (RC 1), and its output holds PATTERN (grep -E), or lacks it (!PATTERN).
# again WHAT RC PATTERN: the same checks of the run before (each run of the
# lanes' scripts starts dozens of processes, which is what costs on a busy
# machine).
last_out= last_rc=0
expect() {
  local what=$1 want=$2 pattern=$3
  shift 4
  last_out=$("$@" 2>&1)
  last_rc=$?
  again "$what" "$want" "$pattern"
}
again() {
  local what=$1 want=$2 pattern=$3 out=$last_out rc=$last_rc
  local ok=1
  if [ "$want" = 0 ]; then [ $rc -eq 0 ] || ok=0; else [ $rc -ne 0 ] || ok=0; fi
  if [ "${pattern:0:1}" = '!' ]; then
    grep -qE -- "${pattern:1}" <<<"$out" && ok=0
  else
    grep -qE -- "$pattern" <<<"$out" || ok=0
  fi
  if [ $ok -eq 1 ]; then
    echo "ok    $what"
  else
    echo "FAIL  $what (exit $rc, wanted $([ "$want" = 0 ] && echo 0 || echo 'not 0'), output to hold '$pattern'):"
    sed 's/^/      /' <<<"$out"
    failures=$((failures + 1))
  fi
}

run=("$work/scripts/run-tests")
unset RV_REQUIRE_PEERS
# The fixtures run here write no results into the suite's own.
unset GTEST_OUTPUT

if [ "$cases" != - ]; then

empty=$(project empty)
expect "a folder without tests fails" 1 'No tests were found' -- "${run[@]}" "$empty"

plain=$(project plain a/passes - "")
expect "a plain run passes" 0 '100% tests passed' -- "${run[@]}" "$plain"
expect "a filter that leaves no test fails" 1 'No tests were found' -- "${run[@]}" "$plain" -R nomatch

flaky=$(project flaky a/flaky "RVTEST_FAIL_ONCE=$work/flaky-ran" "" b/passes - "")
expect "a test that passes only on its retry is named and fails the run" 1 'passed only on retry: a/flaky' -- \
  "${run[@]}" "$flaky"
again "(as flaky, not broken)" 1 '!failed twice'
broken=$(project broken a/broken "RVTEST_FAIL_ONCE=/nonexistent/folder/mark" "")
expect "a test that fails twice is named" 1 'failed twice: a/broken' -- "${run[@]}" "$broken"

none=$(project none a/filtered - "--gtest_filter=NoSuchCase.*")
expect "a program that runs no test case fails" 1 'ran no test case: a/filtered' -- "${run[@]}" "$none"

skips=$(project skips a/skips "RVTEST_SKIP=no such peer here" "" b/passes - "")
expect "a skip is named with its reason" 0 'skipped: a/skips Cases.SkipsWhenAsked: no such peer here' -- \
  "${run[@]}" "$skips"
again "the passing case is not named" 0 '!skipped: .*Cases.Passes'
expect "where every peer is required a skip fails" 1 'not allowed .*: a/skips Cases.SkipsWhenAsked' -- \
  env RV_REQUIRE_PEERS=1 "${run[@]}" "$skips"
expect "RV_REQUIRE_PEERS=0 requires nothing" 0 'skipped: a/skips' -- env RV_REQUIRE_PEERS=0 "${run[@]}" "$skips"
echo "a/skips Cases.SkipsWhenAsked  # a reason of the machine" >"$work/scripts/skips-allowed"
expect "an allowed skip passes where every peer is required" 0 'skipped: a/skips' -- \
  env RV_REQUIRE_PEERS=1 "${run[@]}" "$skips"
: >"$work/scripts/skips-allowed"

# The selection check over the two-file fixture built beside gtest_cases: a
# case must run under exactly one file's test as the tests select (by name).
selection=$(dirname "$cases")/rvtest_selection
clash=$(dirname "$cases")/rvtest_selection_clash
first=fixtures/gtest_cases/selection_first
second=fixtures/gtest_cases/selection_second
if [ ! -x "$selection" ] || [ ! -x "$clash" ]; then
  echo "FAIL  no selection fixture beside $cases"
  failures=$((failures + 1))
else
  expect "files whose tests take every case once pass the check" 0 '!.' -- \
    "$selection" "--rv-test-check=$first,$second"
  expect "a file's test lists its own cases" 0 '^First\.' -- "$selection" "--rv-test=$first" --gtest_list_tests
  again "and not the other file's" 0 '!^(Second|Shared)\.'
  expect "a full case name defined in two files fails the check" 1 \
    '^Shared\.SameName runs under no test: .*more than one file: .*selection_(first|second)\.cpp .*selection_(first|second)\.cpp$' -- \
    "$clash" "--rv-test-check=$first,$second"
  expect "(its failing copy runs under neither file's test)" 0 '!RUN .*SameName' -- "$clash" "--rv-test=$first"
  expect "a case under none of the tests named fails the check" 1 '^Second\.Own \(.*\) runs under none of the tests named' -- \
    "$selection" "--rv-test-check=$first"
  expect "a case under two tests fails the check" 1 "^First\\.Own \\(.*\\) runs under 2 tests: $first $first\$" -- \
    "$selection" "--rv-test-check=$first,$first,$second"
  expect "a test of no case fails the check" 1 '^fixtures/gtest_cases/none runs no case' -- \
    "$selection" "--rv-test-check=$first,$second,fixtures/gtest_cases/none"
  printf '%s %s %s\n' "$selection" "$first" "$second" "$clash" "$first" "$second" >"$work/programs.txt"
  expect "the selection lane fails on the clash" 1 "FAIL  .*rvtest_selection_clash\$" -- \
    bash "$(dirname "$0")/test_selection.sh" "$work/programs.txt"
  again "and on it alone" 1 '!FAIL  .*rvtest_selection$'
fi
fi

mkdir "$work/nofuzz"
expect "a fuzz lane without targets fails" 1 'no fuzz targets' -- "$scripts/fuzz-smoke" "$work/nofuzz" 1 1
expect "a fuzz lane of a missing folder fails" 1 'no fuzz build' -- "$scripts/fuzz-smoke" "$work/missing" 1 1

# Fake fuzz targets: one that reports its runs as libFuzzer does, one that
# runs nothing and still ends well.
mkdir "$work/fuzz"
printf '#!/bin/sh\necho "stat::number_of_executed_units: 7"\n' >"$work/fuzz/fuzz_works"
chmod +x "$work/fuzz/fuzz_works"
expect "a fuzz target that ran inputs passes" 0 'ok    works: 7 runs' -- "$scripts/fuzz-smoke" "$work/fuzz" 1 1
printf '#!/bin/sh\nexit 0\n' >"$work/fuzz/fuzz_idle"
chmod +x "$work/fuzz/fuzz_idle"
expect "a fuzz target that ran no input fails" 1 'FAIL  idle ran no input' -- "$scripts/fuzz-smoke" "$work/fuzz" 1 1
again "the others are still run" 1 'fuzz: 1 passed, 1 failed'

# fuzz_target FOLDER NAME LINE: a fake target fuzz_NAME in the folder that
# runs inputs, prints LINE and ends well; the folder is printed.
fuzz_target() {
  mkdir -p "$work/$1"
  printf '#!/bin/sh\necho "stat::number_of_executed_units: 7"\necho "%s" >&2\nexit 0\n' "$3" >"$work/$1/fuzz_$2"
  chmod +x "$work/$1/fuzz_$2"
  echo "$work/$1"
}
# One lane run over a target for each kind of report.
for report in "ubsan|x.cpp:3:7: runtime error: signed integer overflow" \
              "asan|==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x1" \
              "lsan|==1==ERROR: LeakSanitizer: detected memory leaks" \
              "summary|SUMMARY: UndefinedBehaviorSanitizer: undefined-behavior x.cpp:3:7"; do
  reports=$(fuzz_target reports "${report%%|*}" "${report#*|}")
done
expect "a lane over targets that end well with sanitizer reports fails them all" 1 'fuzz: 0 passed, 4 failed' -- \
  "$scripts/fuzz-smoke" "$reports" 1 1
for name in ubsan asan lsan summary; do
  again "a sanitizer report fails a target that ends well: $name" 1 "FAIL  $name \\(exit 0, a sanitizer report\\)"
done
partial=$(fuzz_target partial partial "skipped: no network namespace of its own")
expect "a target that tested only part is named" 0 'skipped: partial: no network namespace of its own' -- \
  "$scripts/fuzz-smoke" "$partial" 1 1
again "and counted apart" 0 'fuzz: 0 passed, 0 failed, 1 skipped'
expect "where every peer is required it fails" 1 'FAIL  partial skipped where every peer is required' -- \
  env RV_REQUIRE_PEERS=1 "$scripts/fuzz-smoke" "$partial" 1 1
expect "RV_REQUIRE_PEERS=0 requires nothing of a fuzz target" 0 'skipped: partial' -- \
  env RV_REQUIRE_PEERS=0 "$scripts/fuzz-smoke" "$partial" 1 1

# Targets that leave a file in the TMPDIR the lane gives them, or a folder
# of their process id in /dev/shm (as fuzz/ScratchFolder.h names them), fail,
# and what they left is removed.
mkdir "$work/leaves"
printf '#!/bin/sh\necho "stat::number_of_executed_units: 7"\ntouch "$TMPDIR/left"\n' >"$work/leaves/fuzz_tmpdir"
printf '#!/bin/sh\necho "stat::number_of_executed_units: 7"\nmkdir -p /dev/shm/fuzz_shm.$$.x/y\n' >"$work/leaves/fuzz_shm"
chmod +x "$work/leaves/fuzz_tmpdir" "$work/leaves/fuzz_shm"
if [ -w /dev/shm ]; then
  expect "targets that leave files behind fail" 1 'fuzz: 0 passed, 2 failed' -- "$scripts/fuzz-smoke" "$work/leaves" 1 2
  again "one that leaves a file in its TMPDIR" 1 'FAIL  tmpdir left files behind: /.*/left'
  again "one that leaves a folder in /dev/shm" 1 'FAIL  shm left files behind: /dev/shm/fuzz_shm\.[0-9]+\.x'
  expect "and what they left is removed" 0 '^$' -- sh -c 'ls -d /dev/shm/fuzz_shm.* 2>/dev/null; true'
fi

# A real target built as the lane's are, which overflows on every input: it
# ends at the first report (the line after the overflow never comes), and
# the lane fails on it.
if [ -n "$overflow" ]; then
  expect "UBSan ends a fuzz target at its first report" 1 'runtime error: signed integer overflow' -- \
    "$overflow" -runs=20 -artifact_prefix="$work/"
  again "before it goes on" 1 '!went on after the overflow'
  mkdir "$work/overflow"
  cp "$overflow" "$work/overflow/fuzz_overflow"
  expect "the fuzz lane fails on the overflow" 1 'FAIL  overflow \(exit [0-9]+, a sanitizer report\)' -- \
    "$scripts/fuzz-smoke" "$work/overflow" 1 1
fi

[ $failures -eq 0 ] && echo "all passed" || echo "$failures failed"
exit $((failures > 0))
