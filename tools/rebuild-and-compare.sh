#!/usr/bin/env bash
# Rebuilds the release files of this checkout's last commit in a fresh
# clone elsewhere and compares them, byte for byte, with DIST's:
#
#   tools/rebuild-and-compare.sh [DIST]        default: dist (make release)
#
# The clone builds in another folder, with another umask, time zone and
# locale than these; every file DIST/SHA256SUMS lists must come out the
# same. Where they differ, diffoscope (Debian: diffoscope-minimal) shows
# how, if it is installed. The clone takes its inputs from the same
# download cache (tools/fetch.sh), each checked against its pin again, and
# unpacks its own release toolchain; the C libraries, libc++ and libunwind
# that toolchain builds once per target come from this checkout's compile
# cache (DEVICE_SURVEY_ZIG_CACHE_FROM), so that they are not built again:
# the comparison is of this project's build and packaging.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$repo/dist}" && pwd)
[ -f "$dist/SHA256SUMS" ] || { echo "rebuild: no $dist/SHA256SUMS (make release)" >&2; exit 2; }

work=$(mktemp -d /tmp/device-survey-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$repo" "$work/elsewhere"
(
  cd "$work/elsewhere"
  umask 077
  export TZ=Asia/Kathmandu LC_ALL=C.UTF-8 LANG=C.UTF-8
  export DEVICE_SURVEY_ZIG_CACHE_FROM=$repo/build
  make release
)

status=0
while read -r _ name; do
  if cmp -s "$dist/$name" "$work/elsewhere/dist/$name"; then
    echo "rebuild: $name: same bytes"
  else
    echo "rebuild: $name: DIFFERS" >&2
    status=1
    if command -v diffoscope >/dev/null 2>&1; then
      diffoscope "$dist/$name" "$work/elsewhere/dist/$name" || true
    fi
  fi
done <"$dist/SHA256SUMS"
cmp -s "$dist/SHA256SUMS" "$work/elsewhere/dist/SHA256SUMS" || { echo "rebuild: SHA256SUMS differ" >&2; status=1; }
exit "$status"
