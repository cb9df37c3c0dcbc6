#!/usr/bin/env bash
# The signatures and repositories release/repos/make-repos.sh writes, with a
# throwaway key this test makes:
#   install.sh FILES SCRATCH
# FILES holds release files (.deb, .rpm) and their SHA256SUMS; they are
# copied, and signed and published in SCRATCH:
# - gpg verifies SHA256SUMS.asc with the exported key, and no file
#   SHA256SUMS lists, nor SHA256SUMS, changed;
# - rpm -K, after rpm --import of the key, says the repository RPMs'
#   signatures are OK, and repomd.xml.asc verifies (what the yum metadata
#   lists, release/check-release.py checks);
# - apt, with a sources entry for apt/ signed by the key, in a root of its
#   own (its own lists, cache and dpkg database, which holds only libc6),
#   runs update and install device-survey, and the installed program runs;
#   a tampered Packages and a tampered .deb are each refused by apt.
set -euo pipefail
# The tools' output is parsed: read in one language whatever the caller's.
export LC_ALL=C
unset LANGUAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 FILES SCRATCH" >&2; exit 2; }
needs gpg gpgconf apt-ftparchive createrepo_c rpm rpmsign apt-get dpkg
source_files=$(cd "$1" && pwd) scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/files"
scratch=$(cd "$scratch" && pwd)
# apt's sources take no path with a space: where SCRATCH's has one, the
# repositories are made and installed from a folder of this run's own in
# /tmp, removed after.
detour=
case $scratch in
  *' '*) detour=$(mktemp -d /tmp/device-survey-repos.XXXXXX) scratch=$detour; mkdir -p "$scratch/files" ;;
esac
cp -p "$source_files"/*.deb "$source_files"/*.rpm "$source_files/SHA256SUMS" "$scratch/files/"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(stat -c %Y "$source_files/SHA256SUMS")}

# gpg-agent's socket is in the home where /run/user/UID is not: short
# paths of their own, as a socket's path may not be longer than 107 bytes.
export GNUPGHOME
GNUPGHOME=$(mktemp -d /tmp/gpg.XXXXXX)
verify_home=$(mktemp -d /tmp/gpg.XXXXXX)
trap 'gpgconf --kill all 2>/dev/null || true; GNUPGHOME=$verify_home gpgconf --kill all 2>/dev/null || true; rm -rf "$GNUPGHOME" "$verify_home" ${detour:+"$detour"}' EXIT
gpg --batch --quiet --passphrase '' --quick-gen-key 'repos test <repos@test.invalid>' rsa3072 sign never 2>/dev/null
fingerprint=$(gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
# The agent the key's making started is stopped: the one signing starts
# is make-repos.sh's own, and ends with it.
gpgconf --kill gpg-agent
agent_runs() { gpg-connect-agent --no-autostart 'GETINFO pid' /bye 2>/dev/null | grep -q '^D [0-9]'; }
! agent_runs || fail "gpg-agent still runs after gpgconf --kill"
DEVICE_SURVEY_SIGNING_KEY=$fingerprint "$here/../../release/repos/make-repos.sh" "$scratch/files" 2>"$scratch/make-repos.log" ||
  { cat "$scratch/make-repos.log" >&2; fail "make-repos.sh failed with a key"; }
! agent_runs || fail "make-repos.sh left the gpg-agent it started running"
f=$scratch/files
key=$f/$(python3 "$here/../model" promise file_names.key)
[ -s "$key" ] || fail "no $(basename "$key")"

# Signatures are extra files.
for file in $(awk '{ print $2 }' "$source_files/SHA256SUMS") SHA256SUMS; do
  [ ! -e "$source_files/$file" ] || [ ! -e "$f/$file" ] || cmp -s "$source_files/$file" "$f/$file" ||
    fail "signing changed $file"
done
# Verified with nothing but the exported key.
verify() { # SIGNATURE FILE
  GNUPGHOME=$verify_home gpgconf --kill all 2>/dev/null || true
  rm -rf "${verify_home:?}"/*
  GNUPGHOME=$verify_home gpg --batch --quiet --import "$key" 2>/dev/null
  GNUPGHOME=$verify_home gpg --batch --verify "$1" ${2:+"$2"} >"$scratch/verify.log" 2>&1 ||
    { cat "$scratch/verify.log" >&2; fail "gpg does not verify $(basename "$1")"; }
}
verify "$f/SHA256SUMS.asc" "$f/SHA256SUMS"
echo "repos: SHA256SUMS.asc verifies with the archive key; no signed file changed"

# yum: the RPMs' signatures and the signed repomd.xml.
rpm --dbpath "$scratch/rpmdb" --import "$key"
for rpm in "$f"/yum/*.rpm; do
  out=$(rpm --dbpath "$scratch/rpmdb" -K "$rpm" 2>&1) || fail "rpm -K: $out"
  [[ "$out" =~ :\ digests\ signatures\ OK$ ]] || fail "rpm -K does not say the signature is OK: $out"
done
verify "$f/yum/repodata/repomd.xml.asc" "$f/yum/repodata/repomd.xml"
echo "repos: rpm -K says the RPMs' signatures are OK; repomd.xml.asc verifies"

# apt in a root of its own, of this machine's architecture. ROOT REPO:
# update, then install device-survey; sets $status and $out.
deb_arch=$(python3 "$here/../model" target native deb)
apt_in() {
  local root=$1 repo=$2
  rm -rf "$root"
  mkdir -p "$root/etc/apt/apt.conf.d" "$root/etc/apt/preferences.d" "$root/var/lib/dpkg/info" \
    "$root/var/lib/dpkg/updates" "$root/var/lib/apt/lists/partial" "$root/var/cache/apt/archives/partial" "$root/var/log"
  : >"$root/var/lib/dpkg/available"
  # The one thing the package needs, as if installed.
  printf 'Package: libc6\nStatus: install ok installed\nPriority: required\nArchitecture: %s\nVersion: 2.36\nMaintainer: t <t@test.invalid>\nDescription: t\n\n' \
    "$deb_arch" >"$root/var/lib/dpkg/status"
  echo "deb [signed-by=$key] file:$repo ./" >"$root/etc/apt/sources.list"
  local apt=(-o "Dir=$root" -o "Dir::Etc=$root/etc/apt" -o "Dir::Etc::SourceParts=$root/etc/apt/sources.list.d"
             -o "Dir::Etc::TrustedParts=$root/etc/apt/trusted.gpg.d" -o "Dir::State::status=$root/var/lib/dpkg/status"
             -o "APT::Architecture=$deb_arch" -o APT::Sandbox::User=root -o Debug::NoLocking=1
             -o "DPkg::Options::=--root=$root" -o "DPkg::Options::=--log=$root/var/log/dpkg.log"
             -o "DPkg::Options::=--force-script-chrootless" -o DPkg::Use-Pty=0)
  # dpkg installs into a root of one's own as any user, told so.
  [ "$(id -u)" -eq 0 ] || apt+=(-o "DPkg::Options::=--force-not-root")
  status=0
  out=$({ DEBIAN_FRONTEND=noninteractive apt-get -q "${apt[@]}" update &&
          DEBIAN_FRONTEND=noninteractive apt-get -q -y "${apt[@]}" install device-survey; } 2>&1) || status=$?
}
apt_in "$scratch/apt-root" "$f/apt"
[ "$status" -eq 0 ] || fail "apt-get update && apt-get install device-survey: status $status: $out"
ran=$("$scratch/apt-root/usr/bin/device-survey" </dev/null 2>/dev/null) || fail "the program apt installed does not run"
case "$ran" in "CUDA device count: "*) ;; *) fail "the program apt installed printed '$ran'" ;; esac

cp -a "$f/apt" "$scratch/apt-packages"
sed -i 's/^Description: .*/Description: another/' "$scratch/apt-packages/Packages"
gzip -9 -n -c "$scratch/apt-packages/Packages" >"$scratch/apt-packages/Packages.gz"
apt_in "$scratch/apt-root" "$scratch/apt-packages"
[ "$status" -ne 0 ] || fail "apt took a tampered Packages: $out"
grep -q 'Hash Sum mismatch' <<<"$out" || fail "apt refused a tampered Packages, but not for its hash: $out"
cp -a "$f/apt" "$scratch/apt-deb"
printf x >>"$(ls "$scratch"/apt-deb/device-survey_*_"$deb_arch".deb)"
apt_in "$scratch/apt-root" "$scratch/apt-deb"
[ "$status" -ne 0 ] || fail "apt installed a tampered .deb: $out"
grep -q 'Hash Sum mismatch' <<<"$out" || fail "apt refused a tampered .deb, but not for its hash: $out"
[ ! -e "$scratch/apt-root/usr/bin/device-survey" ] || fail "apt left the tampered .deb's program"
echo "repos: apt installs device-survey from apt/ signed by the key, and it runs; a tampered Packages and a tampered .deb are refused"
