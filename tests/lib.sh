# Shared by the test scripts, which source it (its functions are the
# release scripts' helper's, release/common/lib.sh):
#   . "$(dirname "$0")/../lib.sh"
# A script that cannot run here exits 77, which CTest reports as skipped
# (SKIP_RETURN_CODE). POSIX sh: dash sources it as well as bash.

# This file's folder: bash knows it; a POSIX shell knows only the script's,
# which is this folder or one below it.
if [ -n "${BASH_VERSION:-}" ]; then
  eval 'lib_dir=$(dirname "${BASH_SOURCE[0]}")'
elif [ -f "$(dirname "$0")/lib.sh" ]; then
  lib_dir=$(dirname "$0")
else
  lib_dir=$(dirname "$0")/..
fi
lib_dir=$(cd "$lib_dir" && pwd)
lib_checkout=$(cd "$lib_dir/.." && pwd)
# What the release's scripts share, the tests share too.
. "$lib_checkout/release/common/lib.sh"

