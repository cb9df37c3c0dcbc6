#!/usr/bin/env bash
# The release's signatures and package repositories, beside its files:
#
#   release/repos/make-repos.sh FILES
#
# FILES holds the release files and their SHA256SUMS. With
# DEVICE_SURVEY_SIGNING_KEY the fingerprint of a GnuPG key (40 hex digits;
# GNUPGHOME honoured: a name could match more than one key), it
# writes FILES/SHA256SUMS.asc (detached, armoured) and the key's public
# half as FILES/device-survey-archive-key.asc; without one it says, in one
# line, that the files are unsigned. Either way it writes
#   FILES/apt/  a flat apt repository of both .debs (Packages, Packages.gz,
#               Release dated at SOURCE_DATE_EPOCH; with the key, InRelease
#               and Release.gpg): deb [signed-by=KEY] file:FILES/apt ./
#   FILES/yum/  both .rpms and their repodata/ (createrepo_c; with the key,
#               repodata/repomd.xml.asc); with the key these copies are
#               signed (rpmsign --addsign)
# Signatures are extra files: no file SHA256SUMS lists changes. An .rpm
# holds its signature inside, so only the repository's copies are signed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
model() { python3 "$here/../model" "$@"; }
[ $# -eq 1 ] || { echo "usage: $0 FILES" >&2; exit 2; }
files=$(cd "$1" && pwd)
: "${SOURCE_DATE_EPOCH:?}"
key=${DEVICE_SURVEY_SIGNING_KEY:-}
say() { echo "make-repos: $*" >&2; }
export LC_ALL=C TZ=UTC
work=$(mktemp -d)
# The gpg-agent that signing starts is stopped at the end; one that was
# running before is left as it was.
agent_ours=
trap '[ -z "$agent_ours" ] || gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT

sign() { # OUT FILE [--clearsign]: OUT signs FILE with the key
  local out=$1 file=$2 mode=${3:---detach-sign}
  gpg --batch --yes --quiet --local-user "0x$key" --armor --digest-algo SHA256 "$mode" --output "$out" "$file"
}

if [ -n "$key" ]; then
  key=${key#0x}
  [[ "$key" =~ ^[0-9A-Fa-f]{40}$ ]] ||
    { say "DEVICE_SURVEY_SIGNING_KEY must be the key's fingerprint, 40 hex digits (gpg --fingerprint), not '$key'"; exit 1; }
  # An agent that runs answers with its pid; gpg-connect-agent itself
  # exits 0 with none on some GnuPG releases (2.2.40).
  gpg-connect-agent --no-autostart 'GETINFO pid' /bye 2>/dev/null | grep -q '^D [0-9]' || agent_ours=1
  gpg --batch --list-secret-keys "$key" >/dev/null 2>&1 ||
    { say "DEVICE_SURVEY_SIGNING_KEY=$key: no such secret key in ${GNUPGHOME:-~/.gnupg}"; exit 1; }
  sign "$files/SHA256SUMS.asc" "$files/SHA256SUMS"
  # The key alone, by its fingerprint (and its subkeys), whatever else the
  # keyring holds.
  gpg --batch --armor --export "0x$key" >"$files/$(model promise file_names.key)"
else
  say "no DEVICE_SURVEY_SIGNING_KEY: the files, SHA256SUMS and the repositories are unsigned"
fi

# The .debs' architectures: those of the targets that make a .deb.
architectures=$(model targets deb formats | awk '$2 ~ /(^|;)DEB(;|$)/ { print $1 }' | paste -s -d ' ')
# apt: a flat repository, its Release dated at the commit's time.
rm -rf "$files/apt" "$files/yum"
mkdir "$files/apt"
cp -p "$files"/*.deb "$files/apt/"
(
  cd "$files/apt"
  apt-ftparchive packages . >Packages 2>"$work/ftparchive.log" || { cat "$work/ftparchive.log" >&2; exit 1; }
  gzip -9 -n -k Packages
  touch -d "@$SOURCE_DATE_EPOCH" Packages Packages.gz
  # Its Date field as apt writes it, at the commit's time.
  date=$(LC_ALL=C date -u -d "@$SOURCE_DATE_EPOCH" '+%a, %d %b %Y %H:%M:%S UTC')
  # The Release fields the promises give (apt), then those of the files.
  fields=()
  for field in Origin Label Suite Codename Description; do
    fields+=(-o "APT::FTPArchive::Release::$field=$(model promise "apt.$field")")
  done
  apt-ftparchive "${fields[@]}" \
    -o APT::FTPArchive::Release::Architectures="$architectures" -o APT::FTPArchive::Release::Date="$date" release . >"$work/Release"
  mv "$work/Release" Release
  if [ -n "$key" ]; then
    sign InRelease Release --clearsign
    sign Release.gpg Release
  fi
)

# yum: the RPMs (signed copies, with a key) and their metadata.
mkdir "$files/yum"
cp -p "$files"/*.rpm "$files/yum/"
if [ -n "$key" ]; then
  # rpmsign with a home of its own: nothing of the user's rpm settings.
  mkdir "$work/home"
  HOME=$work/home rpmsign --addsign --define "_gpg_name $key" --define "__gpg $(command -v gpg)" \
    --define "_gpg_path ${GNUPGHOME:-$HOME/.gnupg}" --define "_gpg_digest_algo sha256" \
    "$files"/yum/*.rpm >"$work/rpmsign.log" 2>&1 || { cat "$work/rpmsign.log" >&2; say "rpmsign failed"; exit 1; }
fi
touch -d "@$SOURCE_DATE_EPOCH" "$files"/yum/*.rpm
createrepo_c --quiet --no-database --general-compress-type=gz --revision "$SOURCE_DATE_EPOCH" \
  --set-timestamp-to-revision "$files/yum" >"$work/createrepo.log" 2>&1 ||
  { cat "$work/createrepo.log" >&2; say "createrepo_c failed"; exit 1; }
[ -z "$key" ] || sign "$files/yum/repodata/repomd.xml.asc" "$files/yum/repodata/repomd.xml"
say "apt/ and yum/ written${key:+, signed by $key}"
