#!/usr/bin/env bash
# auditwheel on the Linux wheels of a build:
#   audit.sh DIR
# Fails on a wheel that auditwheel does not find consistent with exactly
# the first Linux platform tag the promises give for GLIBC (the environment's
# glibc baseline) and ARCH (the program's architecture). auditwheel is the
# pinned one (tools/inputs.lock), installed once into TOOLS (a folder).
# Windows wheels have no such linter and are passed over.
set -euo pipefail
# The tools' output is parsed: read in one language whatever the caller's.
export LC_ALL=C
unset LANGUAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
: "${GLIBC:?}" "${ARCH:?}" "${TOOLS:?}"
tag=$(python3 "$here/../model" promise wheel.linux_platforms.0 glibc_major="${GLIBC%%.*}" glibc_minor="${GLIBC#*.}" arch="$ARCH")
windows=$(python3 "$here/../model" promise wheel.windows_platforms.0)
audited=0
for whl in "$1"/*.whl; do
  [ -e "$whl" ] || fail "no wheel in $1"
  case "$whl" in *"$windows".whl) continue ;; esac
  auditwheel=$("$here/../../tools/tool-venv.sh" "$TOOLS" auditwheel auditwheel pyelftools packaging)
  out=$("$auditwheel/bin/auditwheel" show "$whl" 2>&1) || { echo "$out"; fail "auditwheel cannot read $(basename "$whl")"; }
  printf '%s\n' "$out" | tr -s ' \n' '  ' | grep "is consistent with the following platform tag: \"$tag\"\." >/dev/null ||
    { echo "$out"; fail "auditwheel: $(basename "$whl") is not $tag"; }
  echo "auditwheel: $(basename "$whl") is $tag"
  audited=$((audited + 1))
done
echo "auditwheel: $audited wheel(s)"
