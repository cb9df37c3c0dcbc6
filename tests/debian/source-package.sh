#!/usr/bin/env bash
# The Debian source package's names, settings, changelog and orig tarball,
# on a clone of the last commit with release tags and commits of the
# test's own:
#   source-package.sh SOURCE_DIR SCRATCH
# - no release tag: a snapshot, VERSION~gitDATE.COMMIT, an entry of its own
#   in the changelog, its placeholders said, the same bytes when made again;
# - the maintainer's settings (a UTF-8 name, uploaders, the Debian revision
#   and distribution, the repository) in the .dsc, debian/control, the
#   snapshot's entry and the upstream metadata;
# - the tag vVERSION: refused while the changelog's entry is UNRELEASED or
#   the settings are placeholders; then VERSION-1 with the kept changelog as
#   it stands, a dch entry VERSION-2 after it with both entries, a backport
#   entry with its distribution, and a revision or version that the
#   changelog does not name refused; one orig for VERSION; a later commit
#   that changes the program is VERSION+gitDATE.COMMIT over the kept entries;
# - settings that are not plain are refused, naming the setting.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR SCRATCH" >&2; exit 2; }
source=$1 scratch=$2
needs git dpkg-source cmake xz
git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "$source is not a git checkout"
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
repo=$scratch/repo
git clone -q "$source" "$repo"
# The machine's and the user's git settings play no part.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
in_repo() { git -C "$repo" -c user.name=test -c user.email=test@example.org "$@"; }
version=$(sed -n '1s/^\([0-9][0-9.]*\) .*/\1/p' "$repo/doc/changes")
[ -n "$version" ] || fail "doc/changes does not begin with a version"
in_repo tag -d "v$version" >/dev/null 2>&1 || true
unset DEVICE_SURVEY_MAINTAINER DEVICE_SURVEY_UPLOADERS DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY DEVICE_SURVEY_BUGS \
  DEVICE_SURVEY_DEBIAN_REVISION DEVICE_SURVEY_DEBIAN_DISTRIBUTION DEVICE_SURVEY_ITP

# OUT [SETTING=VALUE...]: the source package of the clone into OUT, its
# .dsc's name in $dsc (empty when none), its messages in $OUT.log.
package() {
  local out=$scratch/$1
  shift
  env "$@" "$repo/debian-source/source-package.sh" "$out" >"$out.log" 2>&1 || true
  dsc=$(cd "$out" 2>/dev/null && ls -- *.dsc 2>/dev/null || true)
}
# NAME [SETTING=VALUE...]: each case of $refused ("SETTING=VALUE|what the
# refusal names"), with the SETTINGs, packaged as NAME-N and refused.
refuse_each() {
  local name=$1 n=0 case
  shift
  for case in "${refused[@]}"; do
    n=$((n + 1))
    package "$name-$n" "$@" "${case%%|*}"
    [ -z "$dsc" ] && grep -q -F "${case#*|}" "$scratch/$name-$n.log" ||
      fail "${case%%|*}: not refused as '${case#*|}': $dsc $(cat "$scratch/$name-$n.log")"
  done
}
# FILE FIELD: the field's value in a control file.
field() { sed -n "s/^$2: //p" "$1"; }
day=$(TZ=UTC git -C "$repo" log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
commit=$(git -C "$repo" rev-parse HEAD)

# A release's settings: none of them a placeholder.
site=(DEVICE_SURVEY_MAINTAINER="José Müller <jose@hpc-site.de>" DEVICE_SURVEY_HOMEPAGE=https://hpc-site.de/survey/
      DEVICE_SURVEY_REPOSITORY=https://git.hpc-site.de/survey.git DEVICE_SURVEY_BUGS=https://git.hpc-site.de/survey/issues)
# OUT: the .dsc's debian/ extracted into OUT/tree (dpkg-source as Debian's
# tools unpack it), its path in $debian.
extract() {
  dpkg-source --no-check -x "$scratch/$1/$dsc" "$scratch/$1/tree" >/dev/null 2>&1 || fail "$1: dpkg-source cannot extract $dsc"
  debian=$scratch/$1/tree/debian
}
# VERSION DISTRIBUTION TRAILER TEXT...: a changelog entry as dch writes it.
entry() {
  local version=$1 distribution=$2 trailer=$3
  shift 3
  printf 'device-survey (%s) %s; urgency=medium\n\n' "$version" "$distribution"
  printf '  * %s\n' "$@"
  printf '\n -- %s  Sat, 02 Jan 2027 10:00:00 +0100\n' "$trailer"
}
# TEXT: the kept changelog's new head, committed.
add_entry() {
  { printf '%s\n\n' "$1"; cat "$repo/debian-source/debian/changelog"; } >"$scratch/changelog.new"
  mv "$scratch/changelog.new" "$repo/debian-source/debian/changelog"
  in_repo commit -q -a -m "debian/changelog"
}
snapshot_trailer() { TZ=UTC LC_ALL=C git -C "$repo" log -1 --date='format-local:%a, %d %b %Y %H:%M:%S +0000' --format=%cd HEAD; }

# No release tag: a snapshot, before the version's release; the kept entry
# of that version is newer than it and is left out.
package snapshot
[ "$dsc" = "device-survey_$version~git$day.${commit:0:12}-1.dsc" ] ||
  fail "untagged: the package is '$dsc', not the snapshot $version~git$day.${commit:0:12}-1: $(cat "$scratch/snapshot.log")"
grep -q "no release tag v$version holds the last commit's tree: a snapshot" "$scratch/snapshot.log" ||
  fail "untagged: nothing says it is a snapshot: $(cat "$scratch/snapshot.log")"
grep -q -F "a snapshot with placeholders, which a release refuses: DEVICE_SURVEY_MAINTAINER (device-survey.example.org), DEVICE_SURVEY_HOMEPAGE" \
  "$scratch/snapshot.log" || fail "untagged: the placeholders are not said: $(cat "$scratch/snapshot.log")"
extract snapshot
[ "$(cat "$debian/changelog")" = "device-survey ($version~git$day.${commit:0:12}-1) unstable; urgency=medium

  * A snapshot of the last commit, not a release:
    $commit.

 -- device-survey developers <maintainers@device-survey.example.org>  $(snapshot_trailer)" ] ||
  fail "untagged: the changelog is: $(cat "$debian/changelog")"
package snapshot-again
for f in "$scratch/snapshot"/*.*; do
  cmp -s "$f" "$scratch/snapshot-again/$(basename "$f")" || fail "untagged: $(basename "$f") differs when made again"
done

# The maintainer's settings, in a snapshot for a backport.
package settings "DEVICE_SURVEY_MAINTAINER=José Müller <jose@example.org>" \
  "DEVICE_SURVEY_UPLOADERS=Zoë Li <zoe@example.org>, Ann Smith <ann@example.org>" \
  "DEVICE_SURVEY_DEBIAN_REVISION=1~bpo13+1" DEVICE_SURVEY_DEBIAN_DISTRIBUTION=trixie-backports \
  DEVICE_SURVEY_REPOSITORY=https://git.example.org/survey.git
[ "$dsc" = "device-survey_$version~git$day.${commit:0:12}-1~bpo13+1.dsc" ] || fail "settings: the package is '$dsc': $(cat "$scratch/settings.log")"
[ "$(field "$scratch/settings/$dsc" Maintainer)" = "José Müller <jose@example.org>" ] &&
  [ "$(field "$scratch/settings/$dsc" Uploaders)" = "Zoë Li <zoe@example.org>, Ann Smith <ann@example.org>" ] ||
  fail "settings: the .dsc's Maintainer and Uploaders are $(grep -E '^(Maintainer|Uploaders):' "$scratch/settings/$dsc")"
extract settings
[ "$(head -n 1 "$debian/changelog")" = "device-survey ($version~git$day.${commit:0:12}-1~bpo13+1) trixie-backports; urgency=medium" ] &&
  [ "$(tail -n 1 "$debian/changelog")" = " -- José Müller <jose@example.org>  $(snapshot_trailer)" ] ||
  fail "settings: the changelog is: $(cat "$debian/changelog")"
[ "$(grep -E '^(Vcs-Git|Vcs-Browser):' "$debian/control")" = "Vcs-Git: https://git.example.org/survey.git
Vcs-Browser: https://git.example.org/survey" ] || fail "settings: debian/control's Vcs fields: $(grep '^Vcs' "$debian/control")"
grep -q -x -F '  https://git.example.org/survey.git \' "$debian/watch" &&
  [ "$(cat "$debian/upstream/metadata")" = "Bug-Database: https://device-survey.example.org/issues
Bug-Submit: https://device-survey.example.org/issues
Repository: https://git.example.org/survey.git
Repository-Browse: https://git.example.org/survey" ] ||
  fail "settings: the watch file or upstream metadata: $(cat "$debian/upstream/metadata")"

# The release tag, the kept entry not yet finished: refused.
in_repo tag "v$version"
package unreleased "${site[@]}"
[ -z "$dsc" ] && grep -q -F "debian-source/debian/changelog's entry $version-1 is UNRELEASED: finish it (dch --release)" "$scratch/unreleased.log" ||
  fail "tagged, UNRELEASED: not refused: $dsc $(cat "$scratch/unreleased.log")"
# The entry finished as dch --release finishes it.
sed -i -e '1s/ UNRELEASED;/ unstable;/' \
  -e '$s/^ -- .*$/ -- José Müller <jose@hpc-site.de>  Sat, 02 Jan 2027 09:00:00 +0100/' "$repo/debian-source/debian/changelog"
in_repo commit -q -a -m "debian/changelog: released"
first=$(cat "$repo/debian-source/debian/changelog")
# Placeholders, in a setting or the entry: refused, each named.
package placeholders
[ -z "$dsc" ] && grep -q -F "a release names no placeholder, yet these do: DEVICE_SURVEY_MAINTAINER (device-survey.example.org), DEVICE_SURVEY_HOMEPAGE (device-survey.example.org), DEVICE_SURVEY_REPOSITORY (device-survey.example.org), DEVICE_SURVEY_BUGS (device-survey.example.org)" \
  "$scratch/placeholders.log" || fail "tagged, placeholders: not refused, each named: $dsc $(cat "$scratch/placeholders.log")"
package tagged "${site[@]}"
[ "$dsc" = "device-survey_${version}-1.dsc" ] || fail "tagged: the package is '$dsc': $(cat "$scratch/tagged.log")"
extract tagged
[ "$(cat "$debian/changelog")" = "$first" ] || fail "tagged: the changelog is not the kept one: $(cat "$debian/changelog")"
released=$(git -C "$repo" rev-parse HEAD)

# A second upload: a dch entry.
add_entry "$(entry "$version-2" unstable "José Müller <jose@hpc-site.de>" "Build with the distribution's own flags.")"
package second "${site[@]}"
[ "$dsc" = "device-survey_${version}-2.dsc" ] || fail "a second upload: the package is '$dsc': $(cat "$scratch/second.log")"
extract second
[ "$(cat "$debian/changelog")" = "$(entry "$version-2" unstable "José Müller <jose@hpc-site.de>" "Build with the distribution's own flags.")

$first" ] || fail "a second upload: the changelog is: $(cat "$debian/changelog")"
cmp -s "$scratch/tagged/device-survey_$version.orig.tar.gz" "$scratch/second/device-survey_$version.orig.tar.gz" ||
  fail "a packaging commit after the tag makes another orig tarball for $version"
# SETTING=VALUE | what the refusal names, for a release.
refused=(
  "DEVICE_SURVEY_DEBIAN_REVISION=3|DEVICE_SURVEY_DEBIAN_REVISION is 3, but debian-source/debian/changelog's newest entry is $version-2: add it (dch --newversion $version-3)"
  "DEVICE_SURVEY_DEBIAN_DISTRIBUTION=trixie-backports|DEVICE_SURVEY_DEBIAN_DISTRIBUTION is trixie-backports, but debian-source/debian/changelog's entry $version-2 is for unstable"
  "DEVICE_SURVEY_UPLOADERS=Ann Smith <ann@example.org>|a release names no placeholder, yet these do: DEVICE_SURVEY_UPLOADERS (example.org)"
)
refuse_each release-refused "${site[@]}"

# A backport of the first upload, on a branch of its own.
in_repo checkout -q -b backport "$released"
add_entry "$(entry "$version-1~bpo13+1" trixie-backports "José Müller <jose@hpc-site.de>" "Rebuild for trixie-backports.")"
package backport "${site[@]}" DEVICE_SURVEY_DEBIAN_DISTRIBUTION=trixie-backports
[ "$dsc" = "device-survey_${version}-1~bpo13+1.dsc" ] || fail "a backport: the package is '$dsc': $(cat "$scratch/backport.log")"
extract backport
[ "$(head -n 1 "$debian/changelog")" = "device-survey ($version-1~bpo13+1) trixie-backports; urgency=medium" ] ||
  fail "a backport: the changelog begins: $(head -n 1 "$debian/changelog")"
in_repo checkout -q main 2>/dev/null || in_repo checkout -q master

# A later commit of the program: a snapshot over the kept entries.
echo "later" >>"$repo/README.md"
in_repo commit -q -a -m "program later"
day=$(TZ=UTC git -C "$repo" log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
commit=$(git -C "$repo" rev-parse HEAD)
package program-later
[ "$dsc" = "device-survey_$version+git$day.${commit:0:12}-1.dsc" ] || fail "a commit after the tag: the package is '$dsc'"
extract program-later
[ "$(grep '^device-survey (' "$debian/changelog" | sed 's/^[^(]*(\([^)]*\)).*/\1/' | paste -s -d ' ' -)" = \
  "$version+git$day.${commit:0:12}-1 $version-2 $version-1" ] ||
  fail "a commit after the tag: the changelog's entries are: $(grep '^device-survey (' "$debian/changelog")"
# A new version the changelog does not name: refused.
sed -i "s/project(device-survey VERSION $version /project(device-survey VERSION 9.9.9 /" "$repo/CMakeLists.txt"
in_repo commit -q -a -m "9.9.9"
in_repo tag v9.9.9
package new-version "${site[@]}"
[ -z "$dsc" ] && grep -q -F "debian-source/debian/changelog's newest entry is $version-2, not a revision of 9.9.9: add one (dch --newversion 9.9.9-1)" \
  "$scratch/new-version.log" || fail "a version the changelog does not name: not refused: $dsc $(cat "$scratch/new-version.log")"

# SETTING=VALUE | what the refusal names
refused=(
  "DEVICE_SURVEY_MAINTAINER=A %{_sourcedir} <a@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
  "DEVICE_SURVEY_MAINTAINER=HPC Team, Site <hpc@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
  "DEVICE_SURVEY_REPOSITORY=https://example.org/\$(id)|DEVICE_SURVEY_REPOSITORY must be a plain"
  "DEVICE_SURVEY_DEBIAN_REVISION=1 urgency=high|DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision"
  "DEVICE_SURVEY_DEBIAN_REVISION=-1|DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision"
  "DEVICE_SURVEY_DEBIAN_DISTRIBUTION=unstable; urgency=high|DEVICE_SURVEY_DEBIAN_DISTRIBUTION must be a distribution"
  "DEVICE_SURVEY_MAINTAINER=$(printf 'Jos\xe9 <jose@example.org>')|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
  "DEVICE_SURVEY_ITP=1234567|DEVICE_SURVEY_ITP is gone: the first entry of debian-source/debian/changelog closes the ITP"
)
refuse_each refused
echo "source package: a snapshot untagged, the settings, a release's changelog kept over three uploads, one orig per tagged version, ${#refused[@]} settings refused"
