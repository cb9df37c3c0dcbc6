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
# debian/changelog is debian-source/debian/changelog, kept with dch as
# Debian's are. A release (the tag's tree) is the version its newest entry
# names, which must be a revision of VERSION and finished (dch --release:
# not UNRELEASED); a snapshot gets an entry of its own on top of the
# entries older than it. debian/control's description is doc/description's,
# debian/copyright doc/copyright.in's; the maintainer, home page, repository
# and bug tracker are cmake/PackageSettings.cmake's settings, the same facts
# as every other package's. The maintainer's own settings, from the
# environment:
#   DEVICE_SURVEY_MAINTAINER, _UPLOADERS, _HOMEPAGE, _REPOSITORY, _BUGS
#                                    as for CMake
#   DEVICE_SURVEY_DEBIAN_REVISION    the Debian revision: a release's must be
#                                    its newest entry's; a snapshot's (1)
#   DEVICE_SURVEY_DEBIAN_DISTRIBUTION  the distribution: a release's must be
#                                    its newest entry's; a snapshot's
#                                    (unstable)
# A release refuses placeholders (example.org and the other names reserved
# for examples) in the settings and its newest entry; a snapshot says them.
# Changes not committed are not in it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 OUT" >&2; exit 2; }
for tool in git dpkg-source dpkg-parsechangelog xz gzip cmake; do
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "source-package: $tool is not installed (package $("$source/tools/preflight.sh" --package "$tool" || echo dpkg-dev))" >&2; exit 1; }
done
revision=${DEVICE_SURVEY_DEBIAN_REVISION-} distribution=${DEVICE_SURVEY_DEBIAN_DISTRIBUTION-}
# A Debian revision: digits first, then letters, digits and + . ~ alone.
[[ $revision =~ ^([0-9][A-Za-z0-9.+~]*)?$ ]] ||
  { echo "source-package: DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision (1, 2, 1.1, 1~bpo12+1), not '$revision'" >&2; exit 1; }
[[ $distribution =~ ^([a-z][a-z0-9.+-]*)?$ ]] ||
  { echo "source-package: DEVICE_SURVEY_DEBIAN_DISTRIBUTION must be a distribution (unstable, trixie-backports), not '$distribution'" >&2; exit 1; }
[ -z "${DEVICE_SURVEY_ITP+set}" ] ||
  { echo "source-package: DEVICE_SURVEY_ITP is gone: the first entry of debian-source/debian/changelog closes the ITP (dch)" >&2; exit 1; }
mkdir -p "$1"
out=$(cd "$1" && pwd)

version=$(python3 "$source/release/model" version) || { echo "source-package: cannot read the version" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
settings=()
for setting in DEVICE_SURVEY_MAINTAINER DEVICE_SURVEY_UPLOADERS DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY DEVICE_SURVEY_BUGS; do
  [ -z "${!setting+set}" ] || settings+=("-D$setting=${!setting}")
done
# CMake's check of the settings, its refusal said in its own words.
if ! cmake "${settings[@]}" -DDEVICE_SURVEY_SETTINGS_OUT="$work/settings" -P "$source/cmake/PackageSettings.cmake" \
     2>"$work/settings.err"; then
  echo "source-package: $(sed -e '/^CMake Error/d' -e 's/^ *//' "$work/settings.err" | tr -s '\n' ' ')" >&2
  exit 1
fi
{ read -r maintainer && read -r homepage && read -r repository && read -r bugs && read -r uploaders; } <"$work/settings"
# What a forge shows of the repository: its URL without .git.
browse=${repository%.git}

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

# debian/changelog. dpkg-parsechangelog reads it as dpkg-source will.
changelog=$tree/debian/changelog
[ -f "$changelog" ] || { echo "source-package: debian-source/debian/changelog is missing" >&2; exit 1; }
entry() { dpkg-parsechangelog -l "$changelog" -S "$1"; }
newest=$(entry Version) || { echo "source-package: cannot read debian-source/debian/changelog" >&2; exit 1; }
# TEXT: the host names in it (of e-mail addresses and URLs) that are
# reserved for examples, one a line.
placeholders() {
  grep -o -E '(@|://)[A-Za-z0-9.-]+' <<<"$1" | sed -E 's,^(@|://),,' | tr 'A-Z' 'a-z' |
    grep -E '(^|\.)(example\.(com|net|org)|example|invalid|test|localhost)$' || true
}
held=()
for named in "DEVICE_SURVEY_MAINTAINER|$maintainer" "DEVICE_SURVEY_UPLOADERS|$uploaders" "DEVICE_SURVEY_HOMEPAGE|$homepage" \
             "DEVICE_SURVEY_REPOSITORY|$repository" "DEVICE_SURVEY_BUGS|$bugs"; do
  hosts=$(placeholders "${named#*|}" | sort -u | paste -s -d ' ' -)
  [ -z "$hosts" ] || held+=("${named%%|*} ($hosts)")
done
if [ -z "$snapshot" ]; then
  # A release: the changelog as it stands.
  case $newest in
  "$version"-*) ;;
  *) echo "source-package: debian-source/debian/changelog's newest entry is $newest, not a revision of $version: add one (dch --newversion $version-1)" >&2; exit 1 ;;
  esac
  [ -z "$revision" ] || [ "$newest" = "$version-$revision" ] ||
    { echo "source-package: DEVICE_SURVEY_DEBIAN_REVISION is $revision, but debian-source/debian/changelog's newest entry is $newest: add it (dch --newversion $version-$revision)" >&2; exit 1; }
  revision=${newest#"$version"-}
  suite=$(entry Distribution)
  [ "$suite" != UNRELEASED ] ||
    { echo "source-package: debian-source/debian/changelog's entry $newest is UNRELEASED: finish it (dch --release)" >&2; exit 1; }
  [ -z "$distribution" ] || [ "$suite" = "$distribution" ] ||
    { echo "source-package: DEVICE_SURVEY_DEBIAN_DISTRIBUTION is $distribution, but debian-source/debian/changelog's entry $newest is for $suite" >&2; exit 1; }
  hosts=$(placeholders "$(entry Maintainer)" | paste -s -d ' ' -)
  [ -z "$hosts" ] || held+=("debian-source/debian/changelog's entry $newest ($hosts)")
  if [ ${#held[@]} -gt 0 ]; then
    echo "source-package: a release names no placeholder, yet these do: $(printf '%s, ' "${held[@]}" | sed 's/, $//')" >&2
    exit 1
  fi
else
  # A snapshot: its own entry, over the kept entries older than it.
  revision=${revision:-1}
  [ ${#held[@]} -eq 0 ] ||
    echo "source-package: a snapshot with placeholders, which a release refuses: $(printf '%s, ' "${held[@]}" | sed 's/, $//')" >&2
  {
    printf 'device-survey (%s) %s; urgency=medium\n\n  * A snapshot of the last commit, not a release:\n    %s.\n\n -- %s  %s\n' \
      "$upstream-$revision" "${distribution:-unstable}" "$snapshot" "$maintainer" \
      "$(TZ=UTC LC_ALL=C git -C "$source" log -1 --date='format-local:%a, %d %b %Y %H:%M:%S +0000' --format=%cd HEAD)"
    # Each kept entry, from its header line to the next, when older.
    awk '/^[a-z0-9][a-z0-9.+-]* \(/ { n++ } { print > (dir "/entry." n) }' dir="$work" "$changelog"
    for ((i = 1; i <= $(grep -c -E '^[a-z0-9][a-z0-9.+-]* \(' "$changelog"); i++)); do
      older=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$work/entry.$i")
      if dpkg --compare-versions "$older" lt "$upstream-$revision"; then
        echo
        awk '{ line[NR] = $0 } END { n = NR; while (n > 0 && line[n] == "") n--; for (i = 1; i <= n; i++) print line[i] }' \
          "$work/entry.$i"
      fi
    done
  } >"$changelog.new"
  mv "$changelog.new" "$changelog"
fi
# The description: doc/description's, up to its sentence on the release
# files' static runtime; control.in says how this build links instead.
static="The program links the CUDA runtime statically"
grep -q -F "$static" "$tree/doc/description" ||
  { echo "source-package: doc/description no longer says: $static" >&2; exit 1; }
summary=$(head -n 1 "$tree/doc/description")
body=$(tail -n +2 "$tree/doc/description" | awk -v cut="$static" '
  { i = index($0, cut); if (i) { $0 = substr($0, 1, i - 1); sub(/ +$/, ""); if ($0 != "") print; exit } print }' |
  sed -e 's/^$/./' -e 's/^/ /')
awk -v maintainer="$maintainer" -v uploaders="$uploaders" -v homepage="$homepage" -v repository="$repository" \
    -v browse="$browse" -v summary="$summary" -v body="$body" '
  { gsub(/@MAINTAINER@/, maintainer); gsub(/@HOMEPAGE@/, homepage); gsub(/@REPOSITORY@/, repository)
    gsub(/@BROWSE@/, browse); gsub(/@SUMMARY@/, summary)
    if ($0 == "@DESCRIPTION@") print body
    else if ($0 == "@UPLOADERS@") { if (uploaders != "") print "Uploaders: " uploaders }
    else print }' "$tree/debian/control.in" >"$tree/debian/control"
rm "$tree/debian/control.in"

# The upstream copyright, with what the binary holds.
awk -v homepage="$homepage" '
  { gsub(/@DEVICE_SURVEY_HOMEPAGE@/, homepage); print }
  /^Source: / { print "Comment: The program holds only this source'"'"'s code. It is linked to the"
                print " CUDA runtime (libcudart) and the C++ library of the distribution, which"
                print " are not part of it, and loads the GPU driver'"'"'s library when it runs." }' \
  "$tree/doc/copyright.in" >"$tree/debian/copyright"

# Where the releases are (the repository's tags) and the bugs.
for f in watch upstream/metadata; do
  awk -v repository="$repository" -v browse="$browse" -v bugs="$bugs" '
    { gsub(/@REPOSITORY@/, repository); gsub(/@BROWSE@/, browse); gsub(/@BUGS@/, bugs); print }' \
    "$tree/debian/$f.in" >"$tree/debian/$f"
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
