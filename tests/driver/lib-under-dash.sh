#!/bin/sh
# The test scripts' library under dash, with neither /sbin nor /usr/sbin on
# PATH (a distribution's build user): it loads, knows its own folder, and
# its driver check answers yes or no with nothing on standard error.
#   lib-under-dash.sh LIB
[ $# -eq 1 ] || { echo "usage: $0 LIB" >&2; exit 2; }
err=$(env PATH=/usr/bin:/bin dash -c '. "$0" || exit 3
  [ -x "$lib_dir/../tools/preflight.sh" ] || { echo "lib_dir is $lib_dir" >&2; exit 3; }
  driver_installed X86-64; status=$?
  [ "$status" -le 1 ] || exit 3' "$1" 2>&1)
status=$?
[ "$status" -eq 0 ] && [ -z "$err" ] || { echo "FAIL: $1 under dash: status $status: $err" >&2; exit 1; }
echo "$1 loads under dash and finds ldconfig off PATH"
