#!/usr/bin/env bash
# A test run in namespaces of its own (tests/lib.sh's in_namespaces, as the
# cluster and container tests are) ends with every process it started, at
# once, whichever way it is ended:
#   ends-on-term.sh SCRATCH
# Its stand-in starts a daemon (a sleep with a mark of its own) and waits;
# then TERM goes, in turn, to the runner that started it (as to a ctest
# whose tests outlive it), to the runner's process group, and to the test
# itself. Each time, within five seconds, no process with the mark is left,
# and the temporary folder the test was given (TMPDIR), with what the test
# wrote there, is gone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || skip "namespaces need root"
needs unshare setsid pgrep
options="--pid --mount-proc --mount --propagation private"
namespaces_or_skip "$options"
rm -rf "$1"
mkdir -p "$1"
scratch=$(cd "$1" && pwd)

cat >"$scratch/standin.sh" <<STANDIN
#!/usr/bin/env bash
set -euo pipefail
. "$here/../lib.sh"
if outside_namespaces; then
  in_namespaces "$options" "\$@"
fi
# A daemon: not this script's child for long, and deaf to TERM.
(trap '' TERM; exec -a "\$1" sleep 1000) &
mkdir "\$TMPDIR/left"
touch "\$TMPDIR/left/behind"
printf '%s\n' "\$TMPDIR" >"$scratch/tmpdir"
touch "$scratch/started"
sleep 1000
STANDIN
chmod +x "$scratch/standin.sh"

# CASE: starts the stand-in under a runner of its own (a bash, in a process
# group of its own), sends TERM as CASE says, and checks that nothing is left.
end_by() {
  local mark=device-survey-ends-$1-$$ runner target tmp
  rm -f "$scratch/started" "$scratch/tmpdir"
  setsid bash -c '"$1" "$2"; echo "runner: the test ended"' runner "$scratch/standin.sh" "$mark" &
  runner=$!
  for _ in $(seq 100); do [ -f "$scratch/started" ] && break; sleep 0.1; done
  [ -f "$scratch/started" ] || fail "$1: the stand-in did not start"
  pgrep -f "^$mark" >/dev/null || fail "$1: the stand-in's daemon is not running"
  case $1 in
    runner) target=$runner ;;
    group) target=-$runner ;;
    test) target=$(pgrep -P "$runner" -f standin.sh) ;;
  esac
  kill -TERM -- "$target"
  for _ in $(seq 50); do pgrep -f "^$mark" >/dev/null || break; sleep 0.1; done
  if pgrep -f "^$mark" >/dev/null; then
    pkill -KILL -f "^$mark" || true
    fail "$1: TERM to the $1 left the test's daemon running"
  fi
  kill -KILL "$runner" 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  tmp=$(cat "$scratch/tmpdir")
  case $tmp in "${TMPDIR:-/tmp}"/device-survey-test.*) ;; *) fail "$1: the test's TMPDIR was $tmp, not a folder of its own" ;; esac
  for _ in $(seq 50); do [ -e "$tmp" ] || break; sleep 0.1; done
  [ ! -e "$tmp" ] || { rm -rf "$tmp"; fail "$1: the test's TMPDIR ($tmp) was left behind"; }
  echo "ends-on-term: TERM to the $1 ended everything the test started, and removed its TMPDIR"
}
for case in runner group test; do end_by "$case"; done
