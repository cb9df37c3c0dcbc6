#!/usr/bin/env bash
# The wheel check refuses a Linux wheel whose program needs a newer glibc
# than its tag promises:
#   refuses-newer-glibc.sh SCRATCH
# A wheel of this machine's target, tagged for glibc 2.17, is made as the
# release's are (release/make.py wheel), around this machine's own ls,
# which needs this machine's glibc (2.34 or later on Debian 12); audit.sh
# must fail on it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
scratch=$1
: "${TOOLS:?}"
rm -rf "$scratch"
mkdir -p "$scratch/staging/bin" "$scratch/staging/share/doc/device-survey" "$scratch/out"
cp "$(command -v ls)" "$scratch/staging/bin/device-survey"
echo "a copyright" >"$scratch/staging/share/doc/device-survey/copyright"
tool=$("$here/../../tools/fetch.sh" wheel packaging | paste -s -d:)
target=$(python3 "$here/../model" target native name) arch=$(python3 "$here/../model" target native arch)
tag=$(python3 "$here/../model" promise wheel.linux_platforms.0 glibc_major=2 glibc_minor=17 arch="$arch")
python3 "$here/../make.py" wheel --target "$target" --out "$scratch/out" --input "staging=$scratch/staging" \
  --input "wheel-tool=$tool" --licence MIT --homepage https://example.org/ --maintainer "m <m@example.org>" >/dev/null
status=0
out=$(GLIBC=2.17 ARCH=$arch "$here/audit.sh" "$scratch/out" 2>&1) || status=$?
[ "$status" -ne 0 ] || fail "a wheel around a program that needs a newer glibc passed: $out"
case "$out" in *"is not $tag"*) ;; *) fail "the refusal does not name the tag: $out" ;; esac
echo "wheel check: refuses a $tag wheel whose program needs a newer glibc"
