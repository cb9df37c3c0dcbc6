#!/usr/bin/env bash
# The Debian source package, as a distribution builds it (format 3.0
# (quilt), debian-source/debian/):
#
#   debian-source/source-package.sh OUT
#
# writes OUT/device-survey_UPSTREAM.orig.tar.gz and the
# device-survey_UPSTREAM-REVISION .debian.tar.xz and .dsc.
#
# The orig is the same bytes for the same upstream version, whatever commit
# makes it: when the release tag vVERSION holds the tree of the last commit
# (debian-source/debian/ aside), UPSTREAM is VERSION and the orig is the tag's
# `git archive`; otherwise the package is a snapshot of the last commit,
# UPSTREAM is VERSION~gitDATE.COMMIT before the tag exists and
# VERSION+gitDATE.COMMIT after it (DATE the commit's, UTC), and the orig is
# that commit's. debian/ is always the last commit's debian-source/debian/.
#
# debian/changelog is made from doc/changes, debian/control's description
# from doc/description, debian/copyright from doc/copyright.in; the
# maintainer, home page and repository are cmake/PackageSettings.cmake's
# settings, the same facts as every other package's. The maintainer's own
# settings, from the environment:
#   DEVICE_SURVEY_MAINTAINER, _HOMEPAGE, _REPOSITORY  as for CMake
#   DEVICE_SURVEY_DEBIAN_REVISION  the newest entry's Debian revision (1)
#   DEVICE_SURVEY_ITP              the bug the first upload closes (its
#                                  number; none by default)
# Changes not committed are not in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
for tool in git dpkg-source xz gzip cmake; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "source-package: $tool is not installed (package $("$source/tools/preflight.sh" --package "$tool" || echo dpkg-dev))" >&2; exit 1; }
done
revision=${DEVICE_SURVEY_DEBIAN_REVISION:-1} itp=${DEVICE_SURVEY_ITP:-}
# A Debian revision: digits first, then letters, digits and + . ~ alone.
[[ $revision =~ ^[0-9][A-Za-z0-9.+~]*$ ]] ||
  { echo "source-package: DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision (1, 2, 1.1, 1~bpo12+1), not '$revision'" >&2; exit 1; }
[[ $itp =~ ^([1-9][0-9]*)?$ ]] ||
  { echo "source-package: DEVICE_SURVEY_ITP must be a bug number, not '$itp'" >&2; exit 1; }
mkdir -p "$1"
out=$(cd "$1" && pwd)

version=$(python3 "$source/release/model" version) || { echo "source-package: cannot read the version" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=()
for setting in DEVICE_SURVEY_MAINTAINER DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY; do
  [ -z "${!setting+set}" ] || settings+=("-D$setting=${!setting}")
done
# CMake's check of the settings, its refusal said in its own words.
if ! cmake "${settings[@]}" -DDEVICE_SURVEY_SETTINGS_OUT="$work/settings" -P "$source/cmake/PackageSettings.cmake" \
     2>"$work/settings.err"; then
  echo "source-package: $(sed -e '/^CMake Error/d' -e 's/^ *//' "$work/settings.err" | tr -s '\n' ' ')" >&2
  exit 1
fi
{ read -r maintainer && read -r homepage && read -r repository; } <"$work/settings"

tag=v$version
if git -C "$source" rev-parse -q --verify "refs/tags/$tag^{commit}" >/dev/null; then
  tagged=1
else
  tagged=
fi
if [ -n "$tagged" ] && git -C "$source" diff --quiet "$tag" HEAD -- . ':(exclude)debian-source/debian'; then
  upstream=$version commit=$tag snapshot=
else
  day=$(TZ=UTC git -C "$source" log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
  snapshot=$(git -C "$source" rev-parse HEAD)
  upstream=$version$([ -n "$tagged" ] && echo + || echo '~')git$day.${snapshot:0:12}
  commit=HEAD
  echo "source-package: no release tag $tag holds the last commit's tree: a snapshot, $upstream" >&2
fi
tree=$work/device-survey-$upstream
orig=device-survey_$upstream.orig.tar.gz
git -C "$source" archive --format=tar --prefix="device-survey-$upstream/" "$commit" | gzip -9 -n >"$work/$orig"
tar -xzf "$work/$orig" -C "$work"
mkdir "$tree/debian"
git -C "$source" archive --format=tar HEAD debian-source/debian | tar -x -C "$work"
cp -R "$work/debian-source/debian/." "$tree/debian/"
# Its lintian overrides: the release .deb's, but for those of the text the
# static runtime brings, which this package's program, linked to the
# distribution's shared runtime, does not hold.
git -C "$source" show HEAD:release/packages/lintian-overrides |
  awk '/^# A message of the CUDA runtime linked into the program/ { skip = 2 } skip { skip--; next } { print }' \
  >"$tree/debian/device-survey.lintian-overrides"
grep -q 'spelling-error-in-binary' "$tree/debian/device-survey.lintian-overrides" ||
  { echo "source-package: release/packages/lintian-overrides gives no override for the package" >&2; exit 1; }

# debian/changelog, from doc/changes (cmake/Changes.cmake reads it): the
# newest entry the package's, UPSTREAM-REVISION (a snapshot's dated as its
# commit); the others each version's first revision; the oldest closes the
# ITP.
cmake -DCHANGES="$tree/doc/changes" -DOUT="$tree/debian/changelog" -DVERSION="$version" -DUPSTREAM="$upstream" \
  -DREVISION="$revision" -DMAINTAINER="$maintainer" -DSNAPSHOT="$snapshot" \
  -DSNAPSHOT_DATE="$(git -C "$source" log -1 --format=%cD HEAD)" -DITP="$itp" -P "$source/cmake/Changes.cmake"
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

# Where the releases are: the repository's tags.
for f in watch upstream/metadata; do
  awk -v repository="$repository" '{ gsub(/@REPOSITORY@/, repository); print }' "$tree/debian/$f.in" >"$tree/debian/$f"
  rm "$tree/debian/$f.in"
done

# dpkg-source takes the times of the changelog's entry: the same files
# from the same commit and settings.
(cd "$work" && dpkg-source --build "device-survey-$upstream" >/dev/null)
package=device-survey_$upstream-$revision
for f in "$orig" "$package.debian.tar.xz" "$package.dsc"; do
  mv "$work/$f" "$out/$f"
done
echo "source-package: $out/$package.dsc"
