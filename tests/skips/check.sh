#!/usr/bin/env bash
# What tests/skipped-tests.py says of a run's skipped tests, from a JUnit
# file as ctest writes it: a script's "SKIP: " line, GoogleTest's message,
# and a skip that names nothing, which it names as the test's fault and
# answers with status 1. Passed and failed tests are not listed.
#   check.sh SCRATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
needs python3
mkdir -p "$1"
junit=$1/junit.xml
# CASE|STATUS|OUTPUT (\n: a new line)|LINE IT PRINTS (empty: none)
cases=(
  'script|notrun|prepare\nSKIP: valgrind is not installed (package valgrind)\n|valgrind is not installed (package valgrind)'
  'gtest|notrun|[ RUN      ] Survey.Case\nsurvey.cpp:12: Skipped\nno driver here\n[  SKIPPED ] Survey.Case|no driver here'
  'silent|notrun|some words\n|it names no reason (the test'"'"'s fault: a skip prints a "SKIP: " line)'
  'passed|run|SKIP: not a skip, it passed\n|'
  'failed|fail|SKIP: not a skip either\n|'
)
# FILE CASE...: a JUnit file of the cases.
write_junit() {
  local file=$1 case name status output
  shift
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo "<testsuite name=\"fixture\" tests=\"$#\">"
    for case; do
      IFS='|' read -r name status output _ <<<"$case"
      printf '<testcase name="%s" classname="%s" status="%s"><system-out>%b</system-out></testcase>\n' "$name" "$name" "$status" "$output"
    done
    echo '</testsuite>'
  } >"$file"
}
write_junit "$junit" "${cases[@]}"

expected=
for case in "${cases[@]}"; do
  IFS='|' read -r name _ _ line <<<"$case"
  [ -z "$line" ] || expected+="fixture/$name: $line"$'\n'
done
status=0
got=$(python3 "$here/../skipped-tests.py" --prefix fixture "$junit") || status=$?
[ "$got"$'\n' = "$expected" ] || fail "skipped-tests.py printed:
$got
not:
$expected"
[ "$status" -eq 1 ] || fail "a skip that names no reason gave status $status, not 1"

# Without the silent skip, the status is 0; without the file, nothing.
named=()
for case in "${cases[@]}"; do [ "${case%%|*}" = silent ] || named+=("$case"); done
write_junit "$1/named.xml" "${named[@]}"
python3 "$here/../skipped-tests.py" "$1/named.xml" >/dev/null || fail "skips that each name a reason gave status $?"
[ -z "$(python3 "$here/../skipped-tests.py" "$1/none.xml")" ] || fail "a missing JUnit file printed something"
echo "skipped-tests.py: each skip's reason, the silent one named as a fault (status 1)"
