#!/usr/bin/env bash
# The project's suite in a place on this machine itself:
#   on-host.sh PLACE_FILE SCRATCH
# PLACE_FILE (tests/distributions/places/NAME, where=host) says whether the
# network is cut and which download cache (empty: a new one); the
# checkout is cloned afresh into a folder of the temporary folder (TMPDIR),
# HOME is a fresh folder of SCRATCH,
# and the place's commands (the README's) run in the clone as the caller,
# in the caller's environment otherwise. `make test` there ends 0, each
# skipped test naming why. Cutting the network needs root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PLACE_FILE SCRATCH" >&2; exit 2; }
place_file=$(realpath "$1") scratch=$2
source=$(cd "$here/../.." && pwd)
place() { sed -n "s/^$1=//p" "$place_file" | head -n 1; }
place=$(basename "$place_file")
[ "$(place where)" = host ] || fail "$place_file is no place on this machine (where=$(place where))"
needs git
git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "$source is not a git checkout"
cut=()
if [ "$(place network)" = cut ]; then
  [ "$(id -u)" -eq 0 ] || skip "cutting the network (unshare --net) needs root"
  needs unshare
  why=$(LC_ALL=C unshare --net true 2>&1) || skip "cannot cut the network here (unshare --net): $why"
  cut=(unshare --net)
fi
rm -rf "$scratch"
mkdir -p "$scratch/home"
scratch=$(cd "$scratch" && pwd)
cache=$scratch/cache
case $(place cache) in
  empty) mkdir -p "$cache" ;;
  machine) cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/device-survey} ;;
  *) fail "$place_file: cache=$(place cache), not empty or machine" ;;
esac
# The clone under the temporary folder, as a user's checkout in /tmp is;
# its logs stay in SCRATCH.
clone=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-place.XXXXXX")
trap 'rm -rf "$clone"' EXIT
git clone --quiet --no-hardlinks "$source" "$clone"
echo "$place: $(head -n 1 "$place_file" | sed 's/^# //')..."
IFS=, read -r -a commands <<<"$(place commands)"
for command in "${commands[@]}"; do
  command=${command# }
  start=$(date +%s)
  status=0
  # The suite's own settings of the run that started this test are not
  # the place's: a fresh HOME, the place's cache, nothing of XDG's.
  (cd "$clone" && "${cut[@]}" env -u XDG_CACHE_HOME -u DEVICE_SURVEY_INSIDE -u FETCH_OFFLINE \
     HOME="$scratch/home" DEVICE_SURVEY_CACHE="$cache" sh -c "$command </dev/null") >"$scratch/log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { grep -E '\*\*\*Failed|Failed|Error|names no reason' "$scratch/log" | tail -n 30; tail -n 5 "$scratch/log"; fail "$place: $command failed (status $status)"; }
  echo "$place: $command: $(( $(date +%s) - start )) s, $(grep -o -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$scratch/log" | tail -n 1)"
  grep '^skipped: ' "$scratch/log" | sed "s/^/$place:   /" || true
done
