#!/usr/bin/env bash
# The drivers a build serves, as the configure says, the man page tells,
# and the runtime's start-up against the stand-in driver measures:
#   served.sh PROGRAM DRIVER_DIR MAJOR BRANCH MANPAGE
# MAJOR is the linked runtime's major release, BRANCH the driver branch
# the configure named for it (R580 say); EMULATOR runs a foreign program.
# The man page's row for MAJOR.x must say "MAJOR.0 and later" and "BRANCH
# and later", and the program must refuse the stand-in driver just below
# MAJOR.0 and start with MAJOR.0.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
[ $# -eq 5 ] || { echo "usage: $0 PROGRAM DRIVER_DIR MAJOR BRANCH MANPAGE" >&2; exit 2; }
program=$1 driver_dir=$2 major=$3 branch=$4 manpage=$5
read -r -a emulator <<<"${EMULATOR:-}"
[ -n "$branch" ] || fail "the configure names no driver branch for runtime $major.x"

grep -q -x -F "$(printf '%s.x\t%s.0 and later\t%s and later' "$major" "$major" "$branch")" "$manpage" ||
  fail "the man page's drivers table has no row: $major.x, $major.0 and later, $branch and later"

# The error the runtime names for the stand-in driver of RELEASE.
error_for() {
  LD_LIBRARY_PATH=$driver_dir STANDIN_DRIVER_VERSION=$1 STANDIN_DRIVER_INIT=100 \
    "${emulator[@]}" "$program" </dev/null 2>&1 >/dev/null || true
}
below=$((major * 1000 - 10))
case "$(error_for "$below")" in
  *cudaErrorInsufficientDriver*) ;;
  *) fail "runtime $major.x started with a $below driver: $(error_for "$below")" ;;
esac
case "$(error_for $((major * 1000)))" in
  *cudaErrorNoDevice*) ;;
  *) fail "runtime $major.x did not start with a $major.0 driver: $(error_for $((major * 1000)))" ;;
esac
echo "runtime $major.x: drivers $major.0 and later ($branch and later), as measured and the man page says"
