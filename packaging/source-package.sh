#!/usr/bin/env bash
# The Debian source package of the last commit, as a distribution builds it
# (format 3.0 (quilt), packaging/debian/):
#
#   packaging/source-package.sh OUT
#
# writes OUT/device-survey_VERSION.orig.tar.gz (git archive of HEAD),
# OUT/device-survey_VERSION-1.debian.tar.xz and OUT/device-survey_VERSION-1.dsc.
# debian/changelog is made from doc/changes, debian/control's description
# from doc/description and debian/copyright from doc/copyright.in, with the
# maintainer and home page of cmake/Packaging.cmake: the same facts as every
# other package's. Changes not committed are not in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
for tool in git dpkg-source xz gzip; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "source-package: $tool is not installed (package $("$source/tools/preflight.sh" --package "$tool" || echo dpkg-dev))" >&2; exit 1; }
done
mkdir -p "$1"
out=$(cd "$1" && pwd)

version=$(grep -m1 -o 'device-survey VERSION [0-9.]*' "$source/CMakeLists.txt" | cut -d' ' -f3)
# A cache entry's default: set(NAME "VALUE" CACHE ...).
default() { sed -n "s/^set($1 \"\\([^\"]*\\)\" CACHE.*/\\1/p" "$source/cmake/Packaging.cmake"; }
maintainer=$(default DEVICE_SURVEY_MAINTAINER) homepage=$(default DEVICE_SURVEY_HOMEPAGE)
[ -n "$version" ] && [ -n "$maintainer" ] && [ -n "$homepage" ] ||
  { echo "source-package: cannot read the version, maintainer or home page" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/device-survey-$version
orig=device-survey_$version.orig.tar.gz
git -C "$source" archive --format=tar --prefix="device-survey-$version/" HEAD | gzip -9 -n >"$work/$orig"
tar -xzf "$work/$orig" -C "$work"
mkdir "$tree/debian"
cp -R "$tree/packaging/debian/." "$tree/debian/"

# doc/changes: "VERSION RFC-2822-DATE", then "- " items and their "  "
# continuations; each version is the package's first Debian revision.
awk -v maintainer="$maintainer" '
  function close_entry() { if (v != "") printf "\n -- %s  %s\n\n", maintainer, date }
  /^[0-9][^ ]* / { close_entry(); v = $1; date = substr($0, length($1) + 2)
                   printf "device-survey (%s-1) unstable; urgency=medium\n\n", v; next }
  /^- / { printf "  * %s\n", substr($0, 3); next }
  /^  / { printf "    %s\n", substr($0, 3); next }
  /^$/ { next }
  { print "source-package: doc/changes: cannot read the line: " $0 > "/dev/stderr"; exit 1 }
  END { close_entry() }' "$tree/doc/changes" >"$tree/debian/changelog"
head -n 1 "$tree/debian/changelog" | grep -q -F "device-survey ($version-1) " ||
  { echo "source-package: doc/changes does not begin with $version" >&2; exit 1; }

# The description: doc/description's, up to its sentence on the release
# files' static runtime; control.in says how this build links instead.
static="The program links the CUDA runtime statically"
grep -q -F "$static" "$tree/doc/description" ||
  { echo "source-package: doc/description no longer says: $static" >&2; exit 1; }
summary=$(head -n 1 "$tree/doc/description")
body=$(tail -n +2 "$tree/doc/description" | awk -v cut="$static" '
  { i = index($0, cut); if (i) { $0 = substr($0, 1, i - 1); sub(/ +$/, ""); if ($0 != "") print; exit } print }' |
  sed -e 's/^$/./' -e 's/^/ /')
awk -v maintainer="$maintainer" -v homepage="$homepage" -v summary="$summary" -v body="$body" '
  { gsub(/@MAINTAINER@/, maintainer); gsub(/@HOMEPAGE@/, homepage); gsub(/@SUMMARY@/, summary)
    if ($0 == "@DESCRIPTION@") print body; else print }' "$tree/debian/control.in" >"$tree/debian/control"
rm "$tree/debian/control.in"

# The upstream copyright, with what the binary holds.
awk -v homepage="$homepage" '
  { gsub(/@DEVICE_SURVEY_HOMEPAGE@/, homepage); print }
  /^Source: / { print "Comment: The program holds only this source'"'"'s code. It is linked to the"
                print " CUDA runtime (libcudart) and the C++ library of the distribution, which"
                print " are not part of it, and loads the GPU driver'"'"'s library when it runs." }' \
  "$tree/doc/copyright.in" >"$tree/debian/copyright"

# dpkg-source takes the times of the changelog's entry: the same files
# from the same commit.
(cd "$work" && dpkg-source --build "device-survey-$version" >/dev/null)
for f in "$orig" "device-survey_$version-1.debian.tar.xz" "device-survey_$version-1.dsc"; do
  mv "$work/$f" "$out/$f"
done
echo "source-package: $out/device-survey_$version-1.dsc"
