#!/usr/bin/env bash
# What make release refuses before it builds anything:
#   readiness.sh SOURCE_DIR SCRATCH
# - the packages a release needs: tools/preflight.sh, on a list of the
#   test's own, names every missing one of the groups asked for in one line
#   with its install command, and gives a tool's package; make release on a machine that lacks them stops at once,
#   naming them, with no build folder made;
# - a working tree with changes not committed (skipped where this machine
#   lacks the release's packages: the preflight speaks first).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR SCRATCH" >&2; exit 2; }
source=$1 scratch=$2
needs git python3
git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "$source is not a git checkout"
rm -rf "$scratch"
mkdir -p "$scratch/tools"
scratch=$(cd "$scratch" && pwd)

cp "$source/tools/preflight.sh" "$scratch/tools/"
cat >"$scratch/tools/packages.list" <<'LIST'
# group check debian rhel
build  cmd:sh                     dash            dash
build  cmd:no-such-tool-1         first-package   first-rpm
test   file:/no/such/file         second-package  -
test   py:sys                     python3         python3
later  cmd:no-such-tool-2         third-package   third-rpm
LIST
# ARGS: runs the copy, leaving $out (its lines joined by spaces) and
# $status.
preflight() {
  status=0
  out=$(PATH=/usr/bin:/bin "$scratch/tools/preflight.sh" "$@" 2>&1) || status=$?
  out=${out//$'\n'/ }
}
# args | status | output
cases=(
  "build|1|x: missing first-package (apt-get install first-package)"
  "test|1|x: missing second-package (apt-get install second-package)"
  "build test later|1|x: missing first-package, second-package, third-package (apt-get install first-package second-package third-package)"
  "--missing build test|0|first-package second-package"
  "--package no-such-tool-2|0|third-package"
  "--package /no/such/file|0|second-package"
  "nothing|2|preflight: no group 'nothing' in $scratch/tools/packages.list (build, test, later)"
)
command -v apt-get >/dev/null 2>&1 || skip "the expected names are Debian's (no apt-get here)"
for entry in "${cases[@]}"; do
  IFS='|' read -r args expected_status expected <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  case $args in --*) preflight $args ;; *) preflight --as x $args ;; esac
  [ "$status" -eq "$expected_status" ] && [ "$out" = "$expected" ] ||
    fail "preflight $args: status $status, said: $out; expected status $expected_status: $expected"
done
echo "preflight: names every missing package of the groups asked for, in one line"

git clone --quiet "$source" "$scratch/clone"
# make release on a machine that has none of its tools beyond the shell's:
# named at once, nothing made.
mkdir "$scratch/bare-bin"
for tool in bash sh env git awk sed grep cat dirname uniq python3 sort; do
  ln -s "$(command -v "$tool")" "$scratch/bare-bin/$tool"
done
status=0
out=$(cd "$scratch/clone" && timeout 60 env PATH="$scratch/bare-bin" release/release.sh 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "make release went on with no tools"
case "$out" in
  "make release: missing "*"cmake, g++, make"*"rpm"*" (apt-get install "*) ;;
  *) fail "make release did not name the missing packages first: $out" ;;
esac
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "make release said more than the missing packages: $out"
[ ! -e "$scratch/clone/build" ] || fail "make release made a build folder before its preflight"
echo "make release: stops at once naming the missing packages"

groups=(build test test-tools release checks)
"$source/tools/preflight.sh" "${groups[@]}" >/dev/null 2>&1 ||
  skip "this machine lacks the release's packages: $("$source/tools/preflight.sh" "${groups[@]}" 2>&1)"
echo "a change" >>"$scratch/clone/README.md"
status=0
out=$(cd "$scratch/clone" && timeout 60 release/release.sh 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "make release took a tree with changes not committed"
[ "$out" = "make release: the working tree has changes not committed (git status); commit them, or ALLOW_DIRTY=1 to release it as it is" ] ||
  fail "the refusal of a changed tree: $out"
[ ! -e "$scratch/clone/build" ] && [ ! -e "$scratch/clone/dist" ] || fail "make release made files for a changed tree"
echo "make release: refuses a tree with changes not committed"
