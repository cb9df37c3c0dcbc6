#!/usr/bin/env bash
# tools/fetch.sh hands out only files with their pinned sha256, offline,
# through its real download paths:
#   check.sh SCRATCH_DIR
# The fetch runs as a copy beside a lock of the test's own, with a cache of
# its own; PyPI files come from a package index on disk (pip's own
# setting PIP_INDEX_URL), Debian files from a signed archive on disk
# (DEVICE_SURVEY_DEBIAN_MIRROR, DEVICE_SURVEY_DEBIAN_KEYRING).
# - a pinned wheel and source distribution arrive in the cache, and a
#   second fetch offline finds them there;
# - a file whose bytes differ from the pin (on the index, or in the cache)
#   is refused, named with both hashes, and left nowhere;
# - pip and apt that hand over other bytes (stand-ins on PATH) are
#   refused by the fetch's own check, with nothing kept;
# - a failed pip download is named by its cause (the index's certificate,
#   the network, the index without the file), which pip's console omits;
# - a role the lock does not have is refused;
# - the Debian archive's pinned version is taken; where the archive has
#   only a newer one, that one is taken and said so in one line, and
#   recorded; a file of the archive that does not match its signed lists,
#   or lists signed by another key, stop the fetch with nothing kept;
# - what the lock does not allow is refused, named with its rule: an
#   older version than the pin, another upstream release, another source
#   package's build, lists of another codename or suite, unsigned lists even where
#   the caller's apt settings allow them; an archive or keyring setting
#   with a newline or an unreadable file stops before apt runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH_DIR" >&2; exit 2; }
needs python3 py:pip
scratch=$(mkdir -p "$1" && cd "$1" && pwd)
rm -rf "${scratch:?}"/*
mkdir -p "$scratch/tools" "$scratch/index/input" "$scratch/index/source-input"
cp "$here"/../../tools/{fetch.sh,debian-archive.sh,pypi-sdist.py,no-rustc.sh,preflight.sh,packages.list} "$scratch/tools/"
sha() { sha256sum "$1" | cut -d' ' -f1; }
export DEVICE_SURVEY_CACHE=$scratch/cache PIP_INDEX_URL=file://$scratch/index PIP_FIND_LINKS= PIP_NO_INDEX=
# The test's inputs are no release's.
unset DEVICE_SURVEY_INPUTS_RECORD
# Its downloads come from files on disk: it runs them in an offline build too.
unset FETCH_OFFLINE

# The archives on disk and their keyring are named in apt's settings, where
# a space ends a word: they are in a folder of their own whose name has
# none, wherever SCRATCH is.
mirrors=$(mktemp -d /tmp/device-survey-fetch.XXXXXX)
trap 'rm -rf "$mirrors"' EXIT

# A wheel and a source distribution, each on the index's page.
wheel=input-1.0-py3-none-any.whl sdist=source_input-1.0.tar.gz
python3 - "$scratch/index/input/$wheel" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("input/__init__.py", "")
    z.writestr("input-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: input\nVersion: 1.0\n")
    z.writestr("input-1.0.dist-info/WHEEL", "Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n")
    z.writestr("input-1.0.dist-info/RECORD", "")
EOF
mkdir -p "$scratch/sdist/source_input-1.0"
# Run, it would leave a mark: the fetch must never run it.
printf 'open("%s/ran", "w")\n' "$scratch" >"$scratch/sdist/source_input-1.0/setup.py"
tar -C "$scratch/sdist" -czf "$scratch/index/source-input/$sdist" source_input-1.0
for project in input source-input; do
  file=$(ls "$scratch/index/$project")
  printf '<a href="%s">%s</a>\n' "$file" "$file" >"$scratch/index/$project/index.html"
done
wheel_pin=$(sha "$scratch/index/input/$wheel") sdist_pin=$(sha "$scratch/index/source-input/$sdist")
lock() {
  printf '# role source requirement platform sha256 file\n'
  printf 'input pypi input==1.0 any %s %s\n' "$wheel_pin" "$wheel"
  printf 'source-input pypi source-input==1.0 sdist %s %s\n' "$sdist_pin" "$sdist"
  printf 'deb-input debian survey-input:amd64=%s bookworm/main %s survey-input_%s_amd64.deb survey-input\n' "$1" "$2" "$1"
}
lock 1.0-1 0000000000000000000000000000000000000000000000000000000000000000 >"$scratch/tools/inputs.lock"

# Runs the fetch of the test's lock with ARGS, leaving $out (stdout and
# stderr) and $status.
fetch() {
  status=0
  out=$("$scratch/tools/fetch.sh" "$@" 2>&1) || status=$?
}
expect() { case "$out" in *"$1"*) ;; *) fail "${2}: the fetch did not say '$1': $out" ;; esac; }

fetch input source-input
[ "$status" -eq 0 ] || fail "the pinned files were refused: $out"
expect "$scratch/cache/sha256/$wheel_pin/$wheel" "the wheel's path"
expect "$scratch/cache/sha256/$sdist_pin/$sdist" "the source distribution's path"
cmp -s "$scratch/index/input/$wheel" "$scratch/cache/sha256/$wheel_pin/$wheel" || fail "the wheel in the cache is not the index's"
[ ! -e "$scratch/ran" ] || fail "the fetch ran the source distribution's setup.py"
mv "$scratch/index" "$scratch/index.away"
FETCH_OFFLINE=1 fetch input
[ "$status" -eq 0 ] || fail "a cached file was fetched again: $out"
mv "$scratch/index.away" "$scratch/index"

# Tampered: on the index (pip's download, the source download), then in
# the cache itself.
for role in input source-input; do
  rm -rf "$scratch/cache"
  case $role in input) file=$scratch/index/input/$wheel pin=$wheel_pin ;; *) file=$scratch/index/source-input/$sdist pin=$sdist_pin ;; esac
  cp "$file" "$scratch/good"
  printf 'x' >>"$file"
  fetch "$role"
  [ "$status" -ne 0 ] || fail "a tampered $role on the index was accepted"
  expect "$(basename "$file")" "a tampered $role"
  [ -z "$(find "$scratch/cache" -type f 2>/dev/null)" ] || fail "a tampered $role was left in the cache"
  mv "$scratch/good" "$file"
done
case "$out" in *"expected $sdist_pin, got "*) ;; *) fail "the refusal of the source distribution names no hashes: $out" ;; esac
fetch input
printf 'x' >>"$scratch/cache/sha256/$wheel_pin/$wheel"
tampered=$(sha "$scratch/cache/sha256/$wheel_pin/$wheel")
FETCH_OFFLINE=1 fetch input
[ "$status" -ne 0 ] || fail "a tampered file in the cache was used"
expect "$wheel has the wrong sha256: expected $wheel_pin, got $tampered" "a tampered cache"
[ ! -e "$scratch/cache/sha256/$wheel_pin/$wheel" ] || fail "the tampered file was left in the cache"
FETCH_OFFLINE=1 fetch input
[ "$status" -ne 0 ] || fail "an empty cache gave a file offline"
expect "is not in the cache" "offline"

# pip and apt that hand over other bytes than asked for: the fetch's own
# check of the download refuses them, whatever the tool said.
mkdir -p "$scratch/liars"
real_python=$(command -v python3)
cat >"$scratch/liars/python3" <<EOF
#!/bin/sh
# pip download writes a stranger's file under the asked-for name.
if [ "\$1 \$2 \$3" = "-m pip download" ]; then
  while [ \$# -gt 0 ]; do [ "\$1" = --dest ] && dest=\$2; shift; done
  echo "other bytes" >"\$dest/$wheel"
  exit 0
fi
exec "$real_python" "\$@"
EOF
cat >"$scratch/liars/apt-get" <<'EOF'
#!/bin/sh
# update leaves a Release of bookworm in the lists its settings name;
# download writes other bytes under the asked-for name (PACKAGE=VERSION),
# in the folder it is run in; options (-o A::B=C) are not packages. What
# the machine's sources are is the real apt's answer.
case " $* " in *" indextargets "*) PATH=/usr/bin:/bin exec apt-get "$@" ;; esac
download=
for word; do
  case $word in
  update) lists=$(sed -n 's/.*Dir::State::Lists "\([^"]*\)".*/\1/p' "$APT_CONFIG")
          printf "Suite: bookworm\nCodename: bookworm\n" >"$lists/liar_dists_bookworm_InRelease" ;;
  download) download=1 ;;
  -*|*::*) ;;
  *=*) file=$(echo "${word%%=*}" | cut -d: -f1)_${word#*=}_amd64.deb ;;
  esac
done
[ -z "$download" ] || [ -z "${file:-}" ] || echo "other bytes" >"$file"
EOF
cat >"$scratch/liars/apt-cache" <<EOF
#!/bin/sh
# The record of the pinned version, as signed lists would give it.
echo "Version: 1.0-1"
echo "SHA256: $(printf '0%.0s' $(seq 64))"
echo "Filename: pool/main/s/survey-input/survey-input_1.0-1_amd64.deb"
EOF
chmod +x "$scratch/liars"/*
rm -rf "$scratch/cache"
# The Debian input from an archive of this test's own (an empty folder:
# the lying apt answers for it), whatever suites the machine lists.
mkdir -p "$mirrors/liars-archive"
for role in input deb-input; do
  PATH=$scratch/liars:$PATH DEVICE_SURVEY_DEBIAN_MIRROR=file:$mirrors/liars-archive fetch "$role"
  [ "$status" -ne 0 ] || fail "$role: other bytes from the download were accepted: $out"
  expect "has the wrong sha256: expected " "$role from a lying download"
  [ -z "$(find "$scratch/cache" -type f 2>/dev/null)" ] || fail "$role: the lying download's file was kept"
done

# pip that fails says only "Could not find a version" on its console,
# whatever the cause: the fetch names the cause its full log gives.
mkdir -p "$scratch/failing"
cat >"$scratch/failing/python3" <<EOF
#!/bin/sh
if [ "\$1 \$2 \$3" = "-m pip download" ]; then
  while [ \$# -gt 0 ]; do [ "\$1" = --log ] && log=\$2; shift; done
  cat "$scratch/pip.debug" >"\$log"
  printf 'ERROR: Could not find a version that satisfies the requirement input==1.0 (from versions: none)\nERROR: No matching distribution found for input==1.0\n' >&2
  exit 1
fi
exec "$real_python" "\$@"
EOF
chmod +x "$scratch/failing/python3"
url="Could not fetch URL https://index.invalid/simple/input/:"
pool="HTTPSConnectionPool(host='index.invalid', port=443): Max retries exceeded with url: /simple/input/"
# CAUSE|pip's full log|what the fetch says of it
causes=(
  "certificate|$url There was a problem confirming the ssl certificate: $pool (Caused by SSLError(SSLCertVerificationError(1, '[SSL: CERTIFICATE_VERIFY_FAILED] certificate verify failed: self-signed certificate in certificate chain (_ssl.c:1006)'))) - skipping|the index's certificate is not trusted here: certificate verify failed: self-signed certificate in certificate chain (pip's cert setting"
  "network|$url connection error: $pool (Caused by NewConnectionError('<pip._vendor.urllib3.connection.HTTPSConnection object at 0x7f0>: Failed to establish a new connection: [Errno -3] Temporary failure in name resolution')) - skipping|the index cannot be reached: [Errno -3] Temporary failure in name resolution"
  "not found|Given no hashes to check 0 links for project 'input': discarding no candidates|the index has no such file: Could not find a version that satisfies the requirement input==1.0 (from versions: none)"
)
rm -rf "$scratch/cache"
for case in "${causes[@]}"; do
  IFS='|' read -r cause debug said <<<"$case"
  printf '2027-01-01T00:00:00,000 %s\n' "$debug" >"$scratch/pip.debug"
  PATH=$scratch/failing:$PATH fetch input
  [ "$status" -ne 0 ] || fail "$cause: a failed pip download was taken: $out"
  expect "fetch: input: pip cannot download input==1.0 ($wheel): $said" "pip failing on the $cause"
done

fetch no-such-role
[ "$status" -eq 2 ] || fail "a role the lock does not have gave status $status: $out"
expect "no input has the role 'no-such-role'" "an unknown role"
echo "fetch: PyPI files pinned, cached, refused when tampered or lied about; pip's failures named by cause; no setup.py run; unknown role refused"

# The Debian archive, signed by a key of the test's own.
needs apt-ftparchive gpg gpgconf dpkg-deb apt-get
# gpg-agent's socket is in the home where /run/user/UID is not: a short
# path of its own, as a socket's path may not be longer than 107 bytes.
export GNUPGHOME
GNUPGHOME=$(mktemp -d /tmp/gpg.XXXXXX)
trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$GNUPGHOME" "$mirrors"' EXIT
gpg --batch --quiet --passphrase '' --quick-gen-key 'fetch test <fetch@test.invalid>' ed25519 sign never 2>/dev/null
gpg --batch --export >"$mirrors/keyring.gpg"
archive=$mirrors/archive
# VERSION...: an archive whose bookworm main holds survey-input at each,
# built from the source package $from (none: its own), its Release naming
# the codename $codename (default bookworm) and the suite $suite (default
# bookworm); each package's Filename $filename where that is set.
# Made as an archive's files are, readable by all, whatever the umask of
# the run (a release checked elsewhere runs with 077).
make_archive() (
  umask 022
  rm -rf "$archive"
  mkdir -p "$archive/pool/main" "$archive/dists/bookworm/main/binary-amd64"
  local version
  for version; do
    mkdir -p "$scratch/pkg/DEBIAN"
    printf 'Package: survey-input\nVersion: %s\nArchitecture: amd64\nMaintainer: t <t@test.invalid>\nDescription: t\n' \
      "$version" >"$scratch/pkg/DEBIAN/control"
    [ -z "${from:-}" ] || echo "Source: $from" >>"$scratch/pkg/DEBIAN/control"
    dpkg-deb -Zgzip --build --root-owner-group "$scratch/pkg" "$archive/pool/main/survey-input_${version}_amd64.deb" >/dev/null
    rm -rf "$scratch/pkg"
  done
  (cd "$archive" && apt-ftparchive packages pool |
     if [ -n "${filename:-}" ]; then sed "s|^Filename: .*|Filename: $filename|"; else cat; fi \
     >dists/bookworm/main/binary-amd64/Packages &&
   apt-ftparchive -o APT::FTPArchive::Release::Suite="${suite:-bookworm}" -o APT::FTPArchive::Release::Codename="${codename:-bookworm}" \
     -o APT::FTPArchive::Release::Architectures=amd64 -o APT::FTPArchive::Release::Components=main \
     release dists/bookworm >"$scratch/Release" && mv "$scratch/Release" dists/bookworm/Release &&
   gpg --batch --quiet --clearsign -o dists/bookworm/InRelease dists/bookworm/Release)
)
export DEVICE_SURVEY_DEBIAN_MIRROR=file:$archive DEVICE_SURVEY_DEBIAN_KEYRING=$mirrors/keyring.gpg

make_archive 1.0-1 1.0-2
pinned=$(sha "$archive/pool/main/survey-input_1.0-1_amd64.deb")
lock 1.0-1 "$pinned" >"$scratch/tools/inputs.lock"
rm -rf "$scratch/cache"
fetch deb-input
[ "$status" -eq 0 ] || fail "the archive's pinned version was refused: $out"
expect "$scratch/cache/sha256/$pinned/survey-input_1.0-1_amd64.deb" "the pinned version"

make_archive 1.0-3
current=$(sha "$archive/pool/main/survey-input_1.0-3_amd64.deb")
rm -rf "$scratch/cache"
status=0
got=$(DEVICE_SURVEY_INPUTS_RECORD=$scratch/record "$scratch/tools/fetch.sh" deb-input 2>"$scratch/said") || status=$?
out="$got $(cat "$scratch/said")"
[ "$status" -eq 0 ] || fail "the archive's newer version was refused: $out"
[ "$(cat "$scratch/said")" = "fetch: survey-input:amd64 pinned 1.0-1, the archive now has 1.0-3: using it
fetch: survey-input_1.0-3_amd64.deb (sha256 $current)" ] || fail "the fetch did not say which version it took: $(cat "$scratch/said")"
[ "$got" = "$scratch/cache/sha256/$current/survey-input_1.0-3_amd64.deb" ] || fail "the newer version's path: $got"
[ "$(cat "$scratch/record")" = "deb-input survey-input_1.0-3_amd64.deb 1.0-3 debian:bookworm/main $current" ] ||
  fail "the record of the newer version: $(cat "$scratch/record")"

# A file of the archive that its signed lists do not describe.
rm -rf "$scratch/cache"
printf 'x' >>"$archive/pool/main/survey-input_1.0-3_amd64.deb"
fetch deb-input
[ "$status" -ne 0 ] || fail "a tampered file of the archive was accepted"
expect "apt cannot download survey-input:amd64=1.0-3: E:" "a tampered archive"
[ -z "$(find "$scratch/cache" -type f 2>/dev/null)" ] || fail "a tampered file of the archive was kept"

# Lists signed by a key the fetch was not given.
make_archive 1.0-3
gpg --batch --quiet --passphrase '' --quick-gen-key 'another <another@test.invalid>' ed25519 sign never 2>/dev/null
(cd "$archive/dists/bookworm" && rm InRelease && gpg --batch --quiet -u another@test.invalid --clearsign -o InRelease Release)
fetch deb-input
[ "$status" -ne 0 ] || fail "lists signed by another key were accepted"
expect "apt cannot read bookworm/main: " "another key"
echo "fetch: Debian's pinned version taken, a newer one taken and recorded where the pin is gone, a tampered file and a stranger's signature refused"

# What the lock does not allow, each refused naming the package, the
# version offered and the rule, with nothing kept:
# case | archive versions | from | codename | suite | Filename | what the refusal says
refusals=(
  "downgrade|0.9-1|||||survey-input:amd64 0.9-1 offered, pinned 1.0-1: refused, it is not newer than the pin"
  "another upstream|2.0-1|||||survey-input:amd64 2.0-1 offered, pinned 1.0-1: refused, it is another upstream release than the pin's (1.0)"
  "another source|1.0-3|stranger||||survey-input:amd64 1.0-3 offered: refused, it is built from stranger, not survey-input"
  "another codename|1.0-3||trixie|||the lists served as dists/bookworm name the codename 'trixie', not bookworm: refused"
  "backports|1.0-3||bookworm-backports|||the lists served as dists/bookworm name the codename 'bookworm-backports', not bookworm: refused"
  "another suite|1.0-3|||experimental||the lists served as dists/bookworm name the suite 'experimental', not bookworm or a name of it: refused"
  "outside the pool|1.0-3||||pool/../../../etc/survey-input_1.0-3_amd64.deb|deb-input: the archive names a file outside its pool: 'pool/../../../etc/survey-input_1.0-3_amd64.deb'"
  "not in the pool|1.0-3||||dists/survey-input_1.0-3_amd64.deb|deb-input: the archive names a file outside its pool: 'dists/survey-input_1.0-3_amd64.deb'"
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r name versions from codename suite filename says <<<"$entry"
  # shellcheck disable=SC2086 # versions are words
  from=$from codename=$codename suite=$suite filename=$filename make_archive $versions
  rm -rf "$scratch/cache"
  fetch deb-input
  [ "$status" -ne 0 ] || fail "$name: taken: $out"
  expect "$says" "$name"
  [ -z "$(find "$scratch/cache" -type f 2>/dev/null)" ] || fail "$name: a file was kept"
done
from= codename= suite= filename=

# Unsigned lists, with the caller's apt settings allowing them.
make_archive 1.0-1
rm "$archive/dists/bookworm/InRelease"
printf 'Acquire::AllowInsecureRepositories "true";\nAPT::Get::AllowUnauthenticated "true";\n' >"$scratch/insecure.conf"
APT_CONFIG=$scratch/insecure.conf fetch deb-input
[ "$status" -ne 0 ] || fail "unsigned lists were taken where the caller's settings allow them: $out"
expect "apt cannot read bookworm/main" "unsigned lists"

# Settings that would be more words or lines in apt's settings, or name
# what cannot be read, stop at once.
mirror=$DEVICE_SURVEY_DEBIAN_MIRROR
DEVICE_SURVEY_DEBIAN_MIRROR="$mirror
Trusted: yes" fetch deb-input
[ "$status" -eq 2 ] || fail "a mirror with a newline gave status $status: $out"
expect "DEVICE_SURVEY_DEBIAN_MIRROR holds whitespace or a newline" "a mirror with a newline"
DEVICE_SURVEY_DEBIAN_KEYRING=$mirrors/no-such-keyring fetch deb-input
[ "$status" -eq 2 ] || fail "an absent keyring gave status $status: $out"
expect "DEVICE_SURVEY_DEBIAN_KEYRING=$mirrors/no-such-keyring is not a readable file" "an absent keyring"
echo "fetch: a downgrade, another upstream release, another source, another codename or suite, a file outside the pool, unsigned lists and odd settings refused"
