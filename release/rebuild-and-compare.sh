#!/usr/bin/env bash
# Makes the release files of the commit DIST's .buildinfo names again, in
# a fresh clone of this checkout elsewhere, and compares them byte for byte
# with DIST's:
#
#   release/rebuild-and-compare.sh [DIST]        default: dist (make release)
#
# The clone runs release/release.sh --rebuild: the same configure, build,
# package and normalising steps as the release, with the same toolchain
# and inputs (from the same download cache, each checked against its pin
# again), but no suite; its files go to the clone's rebuild/, never to a
# dist/. It builds in another folder, with another umask, time zone and
# locale than these. release/check-release.py then checks them, and every file
# DIST/SHA256SUMS lists, SHA256SUMS itself and the release's folders (the
# conda channel; the repositories of an unsigned release) must come out
# the same bytes, but for what the rebuild
# says of itself and did not do: its .buildinfo's last line ("Rebuild:
# ..."), the inputs only the release's suites and checks used (their
# tools), and so that file's sha256 in the SBOM and in SHA256SUMS. At the first file that
# differs it stops with diffoscope's report of it (Debian:
# diffoscope-minimal) and status 1.
#
# What is compared and what is taken on trust: the clone compiles and links
# every object of the project itself (zig's compile cache keeps only what
# zig builds of its own, and the clone's paths are others), and packs and
# normalises every file anew. The toolchain is this checkout's, as its
# release unpacked it (zig, its wheel pinned by sha256), with its compile
# cache (DEVICE_SURVEY_ZIG_CACHE_FROM): the C libraries, libc++, libc++abi
# and libunwind it builds once per target are not built a second time.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$repo/dist}" && pwd)
say() { echo "rebuild: $*" >&2; }
[ -f "$dist/SHA256SUMS" ] || { say "no $dist/SHA256SUMS (make release)"; exit 2; }
command -v diffoscope >/dev/null 2>&1 || { say "diffoscope is not installed (package diffoscope-minimal)"; exit 2; }

model() { python3 "$repo/release/model" "$@"; }
buildinfo=$(model promise file_names.buildinfo version="$(model version)")
commit=$(model buildinfo "$dist/$buildinfo" commit 2>/dev/null) || { say "$dist/$buildinfo names no commit"; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-rebuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-hardlinks "$repo" "$work/elsewhere"
git -C "$work/elsewhere" checkout --quiet "$commit" ||
  { say "this checkout has no commit $commit, which $dist was made from"; exit 2; }
(
  cd "$work/elsewhere"
  umask 077
  export TZ=Asia/Kathmandu LC_ALL=C.UTF-8 LANG=C.UTF-8
  export DEVICE_SURVEY_ZIG_CACHE_FROM=$repo/build
  release/release.sh --rebuild
)
again=$work/elsewhere/rebuild
"$work/elsewhere/release/check-release.py" "$again" >/dev/null ||
  { "$work/elsewhere/release/check-release.py" "$again" 2>&1 | grep -v ': as promised$' >&2; say "the rebuilt files break their promises"; exit 1; }

# FILE (a path under both folders): the same bytes, or diffoscope's report
# and the end.
same() {
  if cmp -s "$dist/$1" "$again/$1"; then
    echo "rebuild: $1: same bytes"
  else
    say "$1: DIFFERS from the release's; diffoscope:"
    diffoscope --no-progress "$dist/$1" "$again/$1" >&2 || true
    exit 1
  fi
}

# The .buildinfo: the release's, but for the rebuild's last line and the
# inputs only the release's suites and checks used (their tools), which
# the rebuild did not; every input the rebuild used is the release's.
sbom=$(model promise file_names.sbom version="$(model version)")
[ "$(model buildinfo "$again/$buildinfo" rebuild 2>/dev/null)" = true ] || { say "$buildinfo does not say it is a rebuild"; exit 1; }
inputs() { model buildinfo "$1" inputs | LC_ALL=C sort; }
unused=$(LC_ALL=C comm -23 <(inputs "$dist/$buildinfo") <(inputs "$again/$buildinfo"))
others=$(LC_ALL=C comm -13 <(inputs "$dist/$buildinfo") <(inputs "$again/$buildinfo"))
[ -z "$others" ] || { say "the rebuild used inputs the release did not:"; echo "$others" >&2; exit 1; }
[ -z "$unused" ] || echo "rebuild: inputs of the release's checks alone, not used again: $(awk '{ print $1 }' <<<"$unused" | tr '\n' ' ')"
own=$(sha256sum <"$again/$buildinfo" | cut -d' ' -f1)
mkdir "$work/compare"
sed '/^Rebuild: /d' "$again/$buildinfo" >"$work/compare/rebuilt"
if [ -n "$unused" ]; then
  # The .buildinfo gives an input a line of its own, indented a space.
  grep -v -x -F -f <(sed 's/^/ /' <<<"$unused") "$dist/$buildinfo" >"$work/compare/released" || true
else
  cp "$dist/$buildinfo" "$work/compare/released"
fi
if ! cmp -s "$work/compare/released" "$work/compare/rebuilt"; then
  say "$buildinfo: DIFFERS from the release's (its own last line and the checks' inputs aside); diffoscope:"
  diffoscope --no-progress "$work/compare/released" "$work/compare/rebuilt" >&2 || true
  exit 1
fi
echo "rebuild: $buildinfo: the release's, but for its Rebuild line and the checks' inputs"
# The SBOM and SHA256SUMS as they would be with the release's .buildinfo.
released=$(sha256sum <"$dist/$buildinfo" | cut -d' ' -f1)
sed -i "s/$own/$released/" "$again/$sbom" "$again/SHA256SUMS"
cp "$dist/$buildinfo" "$again/$buildinfo"
sbom_own=$(grep -F "  $sbom" "$again/SHA256SUMS" | cut -d' ' -f1)
sed -i "s/$sbom_own/$(sha256sum <"$again/$sbom" | cut -d' ' -f1)/" "$again/SHA256SUMS"

while read -r _ name; do same "$name"; done <"$dist/SHA256SUMS"
same SHA256SUMS
# The release's folders, made of the files alone; of a signed release, but
# those the signing step writes (the repositories, whose signatures are of
# their own time).
signed=
if [ -e "$dist/SHA256SUMS.asc" ]; then
  signed=$(python3 "$repo/release/make.py" steps | awk '$1 == "signs" { print $2 }' |
           while read -r maker; do python3 "$repo/release/make.py" made-by "$maker"; done)
fi
for tree in $(python3 "$repo/release/make.py" folders); do
  ! grep -q -x -F "$tree" <<<"$signed" || continue
  listed=$(cd "$dist" && find "$tree" -type f | LC_ALL=C sort)
  [ "$listed" = "$(cd "$again" && find "$tree" -type f | LC_ALL=C sort)" ] ||
    { say "$tree/ holds other files than the release's"; exit 1; }
  while read -r name; do same "$name"; done <<<"$listed"
done
say "every file the same bytes as $dist's"
