#!/usr/bin/env bash
# The Debian source package's names, settings and orig tarball, on a clone
# of the last commit with release tags and commits of the test's own:
#   source-package.sh SOURCE_DIR SCRATCH
# - no release tag: a snapshot, VERSION~gitDATE.COMMIT, the same bytes when
#   made again;
# - the maintainer's settings (maintainer, Debian revision, ITP) in the
#   .dsc and the changelog, which ends with its last entry's trailer line;
# - the tag vVERSION: VERSION itself, and the same orig from a later commit
#   that changes debian-source/debian/ alone; a later commit that changes the
#   program is VERSION+gitDATE.COMMIT;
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
unset DEVICE_SURVEY_MAINTAINER DEVICE_SURVEY_HOMEPAGE DEVICE_SURVEY_REPOSITORY DEVICE_SURVEY_DEBIAN_REVISION DEVICE_SURVEY_ITP

# OUT [SETTING=VALUE...]: the source package of the clone into OUT, its
# .dsc's name in $dsc (empty when none), its messages in $OUT.log.
package() {
  local out=$scratch/$1
  shift
  env "$@" "$repo/debian-source/source-package.sh" "$out" >"$out.log" 2>&1 || true
  dsc=$(cd "$out" 2>/dev/null && ls -- *.dsc 2>/dev/null || true)
}
# FILE FIELD: the field's value in a control file.
field() { sed -n "s/^$2: //p" "$1"; }
day=$(TZ=UTC git -C "$repo" log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
commit=$(git -C "$repo" rev-parse HEAD)

# No release tag: a snapshot, before the version's release.
package snapshot
[ "$dsc" = "device-survey_$version~git$day.${commit:0:12}-1.dsc" ] ||
  fail "untagged: the package is '$dsc', not the snapshot $version~git$day.${commit:0:12}-1: $(cat "$scratch/snapshot.log")"
grep -q "no release tag v$version holds the last commit's tree: a snapshot" "$scratch/snapshot.log" ||
  fail "untagged: nothing says it is a snapshot: $(cat "$scratch/snapshot.log")"
package snapshot-again
for f in "$scratch/snapshot"/*; do
  cmp -s "$f" "$scratch/snapshot-again/$(basename "$f")" || fail "untagged: $(basename "$f") differs when made again"
done

# The maintainer's settings.
package settings "DEVICE_SURVEY_MAINTAINER=HPC Team of Site.example <hpc+survey@example.org>" \
  DEVICE_SURVEY_DEBIAN_REVISION=2 DEVICE_SURVEY_ITP=1234567 DEVICE_SURVEY_REPOSITORY=https://git.example.org/survey.git
[ "$dsc" = "device-survey_$version~git$day.${commit:0:12}-2.dsc" ] || fail "settings: the package is '$dsc': $(cat "$scratch/settings.log")"
[ "$(field "$scratch/settings/$dsc" Maintainer)" = "HPC Team of Site.example <hpc+survey@example.org>" ] ||
  fail "settings: the .dsc's Maintainer is $(field "$scratch/settings/$dsc" Maintainer)"
dpkg-source --no-check -x "$scratch/settings/$dsc" "$scratch/settings/tree" >/dev/null 2>&1 || fail "settings: dpkg-source cannot extract $dsc"
debian=$scratch/settings/tree/debian
[ "$(head -n 3 "$debian/changelog")" = "device-survey ($version~git$day.${commit:0:12}-2) unstable; urgency=medium

  * A snapshot of the last commit, not a release:" ] || fail "settings: the changelog begins: $(head -n 3 "$debian/changelog")"
# The oldest entry closes the ITP; the file ends with its trailer.
tail -n 3 "$debian/changelog" | head -n 1 | grep -q -x -F '  * The first upload. (Closes: #1234567)' &&
  [ "$(tail -n 2 "$debian/changelog" | head -n 1)" = "" ] &&
  tail -n 1 "$debian/changelog" | grep -q '^ -- HPC Team of Site.example <hpc+survey@example.org>  [A-Z][a-z][a-z], ' ||
  fail "settings: the changelog ends: $(tail -n 3 "$debian/changelog" | cat -A)"
grep -q -x -F '  https://git.example.org/survey.git \' "$debian/watch" &&
  grep -q -x -F 'Repository: https://git.example.org/survey.git' "$debian/upstream/metadata" ||
  fail "settings: the watch file or upstream metadata do not name the repository"

# The release tag: the version itself, and one orig for it.
in_repo tag "v$version"
package tagged
[ "$dsc" = "device-survey_${version}-1.dsc" ] || fail "tagged: the package is '$dsc': $(cat "$scratch/tagged.log")"
echo "# packaging only" >>"$repo/debian-source/debian/rules"
in_repo commit -q -a -m "packaging only"
package packaging-later
[ "$dsc" = "device-survey_${version}-1.dsc" ] || fail "a packaging commit after the tag: the package is '$dsc'"
cmp -s "$scratch/tagged/device-survey_$version.orig.tar.gz" "$scratch/packaging-later/device-survey_$version.orig.tar.gz" ||
  fail "a packaging commit after the tag makes another orig tarball for $version"
cmp -s "$scratch/tagged/device-survey_$version-1.debian.tar.xz" "$scratch/packaging-later/device-survey_$version-1.debian.tar.xz" &&
  fail "a packaging commit after the tag is not in the debian tarball"
echo "later" >>"$repo/README.md"
in_repo commit -q -a -m "program later"
day=$(TZ=UTC git -C "$repo" log -1 --format=%cd --date=format-local:%Y%m%d HEAD)
commit=$(git -C "$repo" rev-parse HEAD)
package program-later
[ "$dsc" = "device-survey_$version+git$day.${commit:0:12}-1.dsc" ] || fail "a commit after the tag: the package is '$dsc'"

# SETTING=VALUE | what the refusal names
refused=(
  "DEVICE_SURVEY_MAINTAINER=A %{_sourcedir} <a@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
  "DEVICE_SURVEY_MAINTAINER=HPC Team, Site <hpc@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
  "DEVICE_SURVEY_REPOSITORY=https://example.org/\$(id)|DEVICE_SURVEY_REPOSITORY must be a plain"
  "DEVICE_SURVEY_DEBIAN_REVISION=1 urgency=high|DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision"
  "DEVICE_SURVEY_DEBIAN_REVISION=-1|DEVICE_SURVEY_DEBIAN_REVISION must be a Debian revision"
  "DEVICE_SURVEY_ITP=#123|DEVICE_SURVEY_ITP must be a bug number"
)
n=0
for case in "${refused[@]}"; do
  n=$((n + 1))
  package "refused-$n" "${case%%|*}"
  [ -z "$dsc" ] && grep -q -F "${case#*|}" "$scratch/refused-$n.log" ||
    fail "${case%%|*}: not refused as '${case#*|}': $dsc $(cat "$scratch/refused-$n.log")"
done
echo "source package: a snapshot untagged, the settings, one orig per tagged version, ${#refused[@]} settings refused"
