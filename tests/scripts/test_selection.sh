#!/usr/bin/env bash
# Each test program holds several test files; its ctest tests (one per file,
# --rv-test=dir/stem) must together run every case of the program, each
# case under one file only, and no file may come up empty. The program
# checks that itself (--rv-test-check), with the selection its tests use.
# usage: test_selection.sh MANIFEST (lines: PROGRAM TEST...)
set -uo pipefail
manifest=${1:?manifest of the test programs}
failures=0
while read -r program tests; do
  [ -n "$program" ] || continue
  if ! "$program" "--rv-test-check=${tests// /,}"; then
    echo "FAIL  $program"
    failures=$((failures + 1))
  fi
done <"$manifest"
[ $failures -eq 0 ] && echo "every case of every test program runs under its own file's test"
exit $(( failures > 0 ))
