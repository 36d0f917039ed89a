#!/usr/bin/env bash
# Each test program holds several test files; its ctest tests (one per file,
# --rv-test=dir/stem) must together run every case of the program, each
# case under one file only, and no file may come up empty.
# usage: test_selection.sh MANIFEST (lines: PROGRAM TEST...)
set -uo pipefail
manifest=${1:?manifest of the test programs}
# "Suite.\n  Case  # GetParam() = ..." as Suite.Case lines.
cases() {
  "$@" --gtest_list_tests | awk '/^[^ ]/ { suite = $1; next } /^ / { print suite $1 }'
}
failures=0
while read -r program tests; do
  [ -n "$program" ] || continue
  all=$(cases "$program") || { echo "FAIL  $program does not list its cases"; failures=$((failures + 1)); continue; }
  picked=
  for test in $tests; do
    own=$(cases "$program" "--rv-test=$test")
    if [ -z "$own" ]; then
      echo "FAIL  $test runs no case of $program"
      failures=$((failures + 1))
    fi
    picked+="$own"$'\n'
  done
  twice=$(grep -v '^$' <<<"$picked" | sort | uniq -d)
  missed=$(comm -23 <(sort -u <<<"$all") <(grep -v '^$' <<<"$picked" | sort -u))
  if [ -n "$twice" ]; then
    echo "FAIL  cases of $program run under two files: $(echo $twice)"
    failures=$((failures + 1))
  fi
  if [ -n "$missed" ]; then
    echo "FAIL  cases of $program that no file's test runs: $(echo $missed)"
    failures=$((failures + 1))
  fi
done <"$manifest"
[ $failures -eq 0 ] && echo "every case of every test program runs under its own file's test"
exit $(( failures > 0 ))
