# Shared by the release's shell scripts, which source it:
#   . "$(dirname "$0")/../common/lib.sh"
# and by the tests' (tests/lib.sh sources it, having set $lib_checkout). A
# script that cannot run here exits 77, which CTest and make release report
# as skipped. POSIX sh but for finding itself, which only bash can: a POSIX
# shell's caller sets $lib_checkout, the checkout's top folder.
if [ -z "${lib_checkout:-}" ]; then
  eval 'lib_checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)'
fi

# Daemons and admin tools live in sbin, which a user's PATH may lack.
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin:/sbin ;; esac

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

# Skips unless every TOOL is on PATH (py:MODULE: unless python3 imports
# MODULE), naming the package that has it.
needs() {
  local tool package
  for tool; do
    case $tool in
      py:*) python3 -c "import ${tool#py:}" >/dev/null 2>&1 && continue ;;
      *) command -v "$tool" >/dev/null 2>&1 && continue ;;
    esac
    package=$("$lib_checkout/tools/preflight.sh" --package "$tool" 2>/dev/null) || package=
    case $tool in
      py:*) skip "python3's module ${tool#py:} is not installed${package:+ (package $package)}" ;;
      *) skip "$tool is not installed${package:+ (package $package)}" ;;
    esac
  done
}

# Runs COMMAND (an unshare --fork ... of the test itself) and exits with its
# status. unshare ignores TERM while its child runs: a TERM here (a test's
# timeout, a user's ^C, a TERM to the process group) kills it, and its
# --kill-child then kills the first process of the test's namespaces, which
# ends every process in them. CTest ended by a signal does not end the
# tests it runs: a test whose runner has gone (its parent is no longer the
# one it had) kills COMMAND the same way, within a second.
# COMMAND's TMPDIR is a folder of its own, removed when it ends, however it
# ends: what the test and its tools leave there (mmdebstrap's keyrings,
# lintian's caches) goes with it even when it is killed, and no trap of
# its own could run. It is mode 1777, as /tmp is, for the test's
# unprivileged users.
run_in_namespaces() {
  local tmp
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-test.XXXXXX") || fail "cannot make a temporary folder"
  chmod 1777 "$tmp"
  TMPDIR=$tmp "$@" &
  local child=$! status=0 parent=$PPID now
  trap 'kill -KILL "$child" 2>/dev/null || true' TERM INT HUP
  while kill -0 "$child" 2>/dev/null; do
    # /proc/PID/stat: "PID (NAME) STATE PPID ...", NAME possibly with spaces.
    now=$(sed 's/^.*) //' "/proc/$$/stat" | cut -d' ' -f2)
    [ "$now" = "$parent" ] || kill -KILL "$child" 2>/dev/null || true
    sleep 1 &
    wait "$!" 2>/dev/null || true
  done
  wait "$child" || status=$?
  rm -rf "$tmp"
  exit "$status"
}

# True in a test script's first run, before in_namespaces.
outside_namespaces() { [ "${DEVICE_SURVEY_INSIDE:-}" != "$0" ]; }

# Skips, naming unshare's refusal, unless namespaces with OPTIONS (unshare's
# words) can be made here. A plain chroot or a container may not let them
# be made (a root that is no mount point refuses a change of its
# propagation). A test that starts another test in namespaces asks first,
# so that the other's skip is not taken for its failure.
namespaces_or_skip() {
  local why
  # shellcheck disable=SC2086 # OPTIONS are words, split as they stand.
  why=$(LC_ALL=C unshare $1 --fork true 2>&1) ||
    skip "cannot make the namespaces it runs in (unshare $1): ${why:-unshare failed}"
}

# Runs this test script again, with ARG..., inside namespaces of its own
# (unshare with OPTIONS, one word of the options it names, and --fork and
# --kill-child: when the script ends, or is ended, so does every process it
# left in them), and exits with its status. The script calls it where
# outside_namespaces holds.
#   in_namespaces "OPTIONS" ARG...
in_namespaces() {
  local options=$1
  shift
  namespaces_or_skip "$options"
  # shellcheck disable=SC2086 # OPTIONS are words, split as they stand.
  run_in_namespaces env DEVICE_SURVEY_INSIDE="$0" unshare $options --fork --kill-child "$0" "$@"
}

# A command line of the document $recipe_doc (doc/NAME.md), as it stands
# there (indented four spaces), printed to be run as written; fails where
# the document does not show it.
recipe() {
  grep -q -x -F "    $1" "$lib_checkout/$recipe_doc" || fail "$recipe_doc does not show: $1"
  printf '%s\n' "$1"
}

# True where a GPU driver for MACHINE (readelf's name: X86-64, AArch64) is
# installed, so that the runtime finds this machine's own devices.
# ldconfig is found wherever the C library put it, whatever PATH says.
driver_installed() {
  local ldconfig
  ldconfig=$(PATH=$PATH:/sbin:/usr/sbin command -v ldconfig) || fail "no ldconfig (package libc-bin) to look for a GPU driver with"
  # grep reads all of it: a grep -q that stopped early would end ldconfig
  # with SIGPIPE, and pipefail would turn a match into a failure.
  "$ldconfig" -p 2>/dev/null | grep -i "libcuda\.so\.1 (libc6,$1)" >/dev/null
}
