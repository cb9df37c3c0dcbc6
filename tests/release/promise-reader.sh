#!/usr/bin/env bash
# release/promise.py, which the shell makers and checks read the promises
# through: each case is the arguments, the status and the output expected.
# A promise that is not there must stop its reader, never print nothing
# and succeed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
needs python3
reader=$here/../../release/promise.py
nl=$'\n'
cases=(
  "file_names.TGZ version=1.0.0 arch=x86_64|0|device-survey-1.0.0-x86_64.tar.gz"
  "architectures.*.deb|0|amd64${nl}arm64"
  "architectures.?|0|x86_64${nl}aarch64"
  "wheel.linux_platforms.0 glibc_major=2 glibc_minor=17 arch=aarch64|0|manylinux_2_17_aarch64"
  "file_names.TGZ version=1.0.0|2|"
  "file_names.NONE|2|"
  "architectures|2|"
  "wheel.linux_platforms.5|2|"
)
for case in "${cases[@]}"; do
  args=${case%%|*} rest=${case#*|}
  want_status=${rest%%|*} want_out=${rest#*|}
  status=0
  # shellcheck disable=SC2086 # the arguments are words, none with a space
  out=$(set -f; "$reader" $args 2>/dev/null) || status=$?
  [ "$status" = "$want_status" ] || fail "promise.py $args: status $status, not $want_status"
  [ "$out" = "$want_out" ] || fail "promise.py $args: printed '$out', not '$want_out'"
done
echo "promise reader: ${#cases[@]} cases"
