#!/usr/bin/env bash
# Where the release check's readers come from (release/common/readers.py):
# the machine's own module where python3 imports it in a release no older
# than the one the checks need, else the pinned wheel; DEVICE_SURVEY_READERS
# =pinned takes the wheels alone, whatever the machine has. Offline, with
# an empty download cache, so that a wheel cannot be had:
#   readers.sh SCRATCH
# Each case plants a module "elftools" of a given release (a folder and
# its dist-info, as a distribution's package installs it) on the path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
needs python3
rm -rf "$1"
mkdir -p "$1"
scratch=$(cd "$1" && pwd)

# VERSION: a folder with pyelftools VERSION in it.
plant() {
  local site=$scratch/site-$1
  mkdir -p "$site/elftools" "$site/pyelftools-$1.dist-info"
  : >"$site/elftools/__init__.py"
  printf 'Metadata-Version: 2.1\nName: pyelftools\nVersion: %s\n' "$1" >"$site/pyelftools-$1.dist-info/METADATA"
  echo "$site"
}
load() {
  PYTHONPATH=$1:$here/../../release DEVICE_SURVEY_READERS=$2 FETCH_OFFLINE=1 DEVICE_SURVEY_CACHE=$scratch/cache \
    python3 -B -c '
from common import readers
try:
    readers.load("pyelftools")
    print(readers.load.used["pyelftools"])
except readers.NoReaders as e:
    print(f"none: {e}")' 2>&1
}
# RELEASE|READERS|WHAT THE LOAD SAYS (a prefix)
cases=(
  "0.29|machine|the machine's 0.29"
  "0.33|machine|the machine's 0.33"
  "0.28|machine|none: cannot fetch pyelftools (tools/fetch.sh pyelftools: fetch: pyelftools: pyelftools-0.33-py3-none-any.whl is not in the cache"
  "0.33|pinned|none: cannot fetch pyelftools (tools/fetch.sh pyelftools: fetch: pyelftools: pyelftools-0.33-py3-none-any.whl is not in the cache"
  "0.33|newest|none: DEVICE_SURVEY_READERS is 'newest', not machine or pinned"
)
for case in "${cases[@]}"; do
  IFS='|' read -r release source want <<<"$case"
  got=$(load "$(plant "$release")" "$source")
  [[ "$got" == "$want"* ]] || fail "pyelftools $release with DEVICE_SURVEY_READERS=$source: '$got', not '$want...'"
  echo "readers: pyelftools $release, DEVICE_SURVEY_READERS=$source: ${got:0:60}..."
done
# Too old a release of the machine's is named with the release needed.
got=$(load "$(plant 0.28)" machine)
[[ "$got" == *"python3 imports none of them in the release the checks need (pyelftools 0.29)" ]] ||
  fail "too old a module is not named with the release needed: $got"
