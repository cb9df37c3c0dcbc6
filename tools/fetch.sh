#!/usr/bin/env bash
# The verified path of each pinned input of tools/inputs.lock, by role:
#
#   tools/fetch.sh ROLE...      prints one path a line, in ROLE order
#
# Files are kept in one download cache shared by every clone and build
# folder, by sha256: $DEVICE_SURVEY_CACHE (default
# ${XDG_CACHE_HOME:-$HOME/.cache}/device-survey)/sha256/HASH/FILE. A file
# enters the cache only once its sha256 is right, and is checked again on
# every use; a wrong one is deleted and the run fails naming it with both
# hashes. Nothing of a download runs before it is checked: pip checks a
# wheel's pin as it downloads, a source distribution is fetched, not built
# (tools/pypi-sdist.py).
#
# Debian files come through apt with settings wholly of the fetch's own
# (sources made from the machine's entries for the suite, or
# DEVICE_SURVEY_DEBIAN_MIRROR signed by DEVICE_SURVEY_DEBIAN_KEYRING; lists,
# cache, status and configuration in a temporary folder; none of the
# machine's apt.conf), so nothing of the machine's apt changes or applies
# and no root is needed. The archive keeps only a package's newest version:
# where the pinned one is gone, the suite's current one is taken, with the
# sha256 its signed lists give, and a line says so, but only where the lock
# allows it: a newer Debian revision of the same upstream release, built
# from the lock's source package, in lists whose Release names the lock's
# codename. Anything else is refused, naming the package, the version
# offered and the rule it breaks.
#
# FETCH_OFFLINE=1 uses the cache alone: an input not in it fails.
# DEVICE_SURVEY_INPUTS_RECORD=FILE appends, for each input given, a line
# "ROLE FILE VERSION ORIGIN SHA256" (make release's record of its inputs).
set -euo pipefail
# The tools' output is parsed: read in one language whatever the caller's.
export LC_ALL=C
unset LANGUAGE
here=$(cd "$(dirname "$0")" && pwd)
lock=$here/inputs.lock
[ $# -ge 1 ] || { echo "usage: $0 ROLE..." >&2; exit 2; }
cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-${HOME:?}/.cache}/device-survey}
keyring=${DEVICE_SURVEY_DEBIAN_KEYRING:-/usr/share/keyrings/debian-archive-keyring.gpg}
# Both go into apt's settings as they stand: a space or a newline there
# would be another word or another setting.
for setting in DEVICE_SURVEY_DEBIAN_MIRROR DEVICE_SURVEY_DEBIAN_KEYRING; do
  case "${!setting:-}" in *[[:space:]]*)
    echo "fetch: $setting holds whitespace or a newline; name the archive or keyring without" >&2; exit 2 ;;
  esac
done
if [ -n "${DEVICE_SURVEY_DEBIAN_KEYRING:-}" ] && { [ ! -f "$keyring" ] || [ ! -r "$keyring" ]; }; then
  echo "fetch: DEVICE_SURVEY_DEBIAN_KEYRING=$keyring is not a readable file" >&2; exit 2
fi
case "${DEVICE_SURVEY_DEBIAN_MIRROR:-}" in file:*)
  [ -d "${DEVICE_SURVEY_DEBIAN_MIRROR#file:}" ] && [ -r "${DEVICE_SURVEY_DEBIAN_MIRROR#file:}" ] ||
    { echo "fetch: DEVICE_SURVEY_DEBIAN_MIRROR=$DEVICE_SURVEY_DEBIAN_MIRROR is not a readable folder" >&2; exit 2; } ;;
esac

sha256() { sha256sum "$1" | cut -d' ' -f1; }
say() { echo "fetch: $*" >&2; }

work=
trap '[ -z "$work" ] || rm -rf "$work"' EXIT

# The first error of a failed command's log, or its last line.
first_error() {
  grep -m1 -E '^(E:|ERROR:|error:)' "$1" || tail -n 1 "$1"
}

# Why pip could not download, from its console LOG and its full DEBUG log:
# the index's certificate, the network, or the index without the file;
# pip's first error otherwise (a wrong hash, say). pip's console says
# only "Could not find a version ... (from versions: none)" for all three.
# The index's address is not repeated: it may hold a password.
pip_cause() {
  local fetched reason
  fetched=$(sed -n 's/^.*Could not fetch URL [^ ]*: \(.*\) - skipping$/\1/p' "$2" 2>/dev/null | head -n 1)
  case $fetched in
    *"ssl certificate"* | *CERTIFICATE_VERIFY_FAILED* | *SSLError*)
      reason=$(sed -n 's/.*\[SSL: [A-Z_]*\] \([^(]*[^ (]\).*/\1/p' <<<"$fetched")
      echo "the index's certificate is not trusted here: ${reason:-$fetched} (pip's cert setting, PIP_CERT, names the trusted ones)" ;;
    *"connection error"* | *NewConnectionError* | *ProxyError* | *Timeout* | *"Connection refused"*)
      reason=$(sed -n "s/.*Failed to establish a new connection: \([^')]*\).*/\1/p" <<<"$fetched")
      echo "the index cannot be reached: ${reason:-$fetched}" ;;
    "")
      if grep -q 'No matching distribution found' "$1"; then
        echo "the index has no such file: $(grep -m1 -o 'Could not find a version.*' "$1")"
      else
        first_error "$1"
      fi ;;
    *) echo "the index answered: $fetched" ;;
  esac
}

# apt with settings wholly of this fetch's own, for SUITE/COMPONENT and the
# architecture ARCH besides the machine's: its sources, lists, cache,
# status (empty) and configuration. None of the machine's apt.conf or
# apt.conf.d, nor a caller's APT_CONFIG, applies: a setting there could
# allow unsigned lists, or offer the installed packages' versions. Unsigned
# or weakly signed lists are refused, and a warning of apt's is an error.
# Sets the array $apt.
private_apt() {
  local suite=$1 component=$2 arch=$3 dir=$work/apt
  mkdir -p "$dir/sources.list.d" "$dir/preferences.d" "$dir/trusted.gpg.d" "$dir/lists/partial" \
    "$dir/cache/archives/partial" "$work/get"
  : >"$dir/sources.list"
  : >"$dir/status"
  # apt checks signatures as its own user, who may not reach the keyring
  # where it is (a folder of mode 0700, say): it reads this fetch's copy.
  cp "$keyring" "$dir/keyring.gpg" || { say "cannot read the keyring $keyring"; exit 1; }
  chmod 0644 "$dir/keyring.gpg"
  # The machine's archive for the suite, with this fetch's component and
  # keyring in place of its own.
  "$here/debian-archive.sh" "$suite" "$component" >"$dir/archive" || exit 1
  while read -r uri release; do
    printf 'Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\nSigned-By: %s\n\n' "$uri" "$release" "$component" "$dir/keyring.gpg"
  done <"$dir/archive" >"$dir/sources.list.d/fetch.sources"
  # APT_CONFIG is read before anything else; with Dir::Etc::main and
  # Dir::Etc::Parts empty, the machine's files are then not read at all.
  {
    echo 'Dir::Etc::main ""; Dir::Etc::Parts "";'
    echo "Dir::Etc::SourceList \"$dir/sources.list\"; Dir::Etc::SourceParts \"$dir/sources.list.d\";"
    echo "Dir::Etc::Preferences \"$dir/preferences\"; Dir::Etc::PreferencesParts \"$dir/preferences.d\";"
    echo "Dir::Etc::Trusted \"$dir/trusted.gpg\"; Dir::Etc::TrustedParts \"$dir/trusted.gpg.d\";"
    echo "Dir::State::Lists \"$dir/lists\"; Dir::State::status \"$dir/status\"; Dir::Cache \"$dir/cache\";"
    echo 'Debug::NoLocking "true";'
    echo 'Acquire::AllowInsecureRepositories "false"; Acquire::AllowWeakRepositories "false";'
    echo 'Acquire::AllowDowngradeToInsecureRepositories "false"; APT::Get::AllowUnauthenticated "false";'
  } >"$dir/apt.conf"
  export APT_CONFIG=$dir/apt.conf
  apt=(-o "APT::Architectures::=$(dpkg --print-architecture)" -o "APT::Architectures::=$arch")
  # A local archive (file:) may sit where apt's own user cannot reach
  # (under a folder of mode 0700): apt reads it as the user who runs it,
  # as it reads any local file; nothing of it comes over a network.
  case "${DEVICE_SURVEY_DEBIAN_MIRROR:-}" in file:*) apt+=(-o "APT::Sandbox::User=$(id -un)") ;; esac
  # apt downloads as its own user where it runs as root: every folder it
  # writes to is that user's.
  chmod 0755 "$work"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
    chown -R _apt "$dir/lists" "$dir/cache" "$work/get"
  fi
  apt-get -q "${apt[@]}" update >"$work/apt.log" 2>&1 ||
    { say "apt cannot read $suite/$component: $(first_error "$work/apt.log")"; exit 1; }
  if grep -q -E '^[WE]: ' "$work/apt.log"; then
    say "apt cannot read $suite/$component cleanly: $(grep -m1 -E '^[WE]: ' "$work/apt.log")"
    exit 1
  fi
  lists_name "$suite" "$dir/lists"
}

# Every list apt read comes from a Release whose codename is SUITE (the
# lock's) or one of its update suites (SUITE-updates, SUITE-security; not
# backports nor proposed updates), and was served under that name; its
# Suite is that name or Debian's alias of it (stable, stable-updates,
# ...). Another release's lists put under dists/SUITE are refused.
lists_name() {
  local suite=$1 release codename alias rest served found=
  for release in "$2"/*_InRelease "$2"/*_Release; do
    [ -f "$release" ] || continue
    found=1
    codename=$(sed -n 's/^Codename: //p' "$release" | head -n 1)
    alias=$(sed -n 's/^Suite: //p' "$release" | head -n 1)
    served=${release##*_dists_}
    served=${served%_*Release}
    case "$codename" in
      "$suite" | "$suite"-updates | "$suite"-security) [ "$served" = "$codename" ] ||
        { say "the lists served as dists/$served name the codename $codename: refused"; exit 1; } ;;
      *) say "the lists served as dists/$served name the codename '${codename:-none}', not $suite: refused"; exit 1 ;;
    esac
    rest=${codename#"$suite"}
    case "$alias" in
      "$codename" | oldoldstable"$rest" | oldstable"$rest" | stable"$rest" | testing"$rest" | unstable"$rest") ;;
      *) say "the lists served as dists/$served name the suite '${alias:-none}', not $codename or a name of it: refused"; exit 1 ;;
    esac
  done
  [ -n "$found" ] || { say "apt read no signed Release for $suite"; exit 1; }
}

# The field FIELD of NAME:ARCH=VERSION's record in the private lists.
apt_field() {
  apt-cache "${apt[@]}" show --no-all-versions "$1" 2>/dev/null | sed -n "s/^$2: //p" | head -n 1
}

# Downloads a Debian input built from the source package FROM; sets $file,
# $version and $expected to what arrived: the pinned version, or where the
# archive no longer has it, the suite's current one if the lock allows it.
# It allows the same binary package of the same upstream release built
# from the same source package, with a newer Debian revision: never a
# downgrade, another release line, or another package's build.
debian_download() {
  local requirement=$1 platform=$2 from=$3 package arch pinned current built
  package=${requirement%%=*} pinned=${requirement#*=}
  arch=${package#*:}
  [ "$arch" != "$package" ] || { say "$role: the lock names no architecture (NAME:ARCH=VERSION)"; exit 2; }
  [ -n "$from" ] || { say "$role: the lock names no source package for $package"; exit 2; }
  private_apt "${platform%/*}" "${platform#*/}" "$arch"
  if [ -z "$(apt_field "$package=$pinned" Version)" ]; then
    current=$(apt_field "$package" Version)
    [ -n "$current" ] || { say "$role: ${platform} has no $package at all"; exit 1; }
    refuse() { say "$role: $package $current offered, pinned $pinned: refused, $1"; exit 1; }
    dpkg --compare-versions "$current" gt "$pinned" || refuse "it is not newer than the pin"
    [ "${current%-*}" = "${pinned%-*}" ] || refuse "it is another upstream release than the pin's (${pinned%-*})"
    say "${package} pinned $pinned, the archive now has $current: using it"
    expected=$(apt_field "$package=$current" SHA256)
    version=$current
  else
    version=$pinned
  fi
  # Source: NAME, or NAME (VERSION) for a rebuild; none where it is the
  # package's own name.
  built=$(apt_field "$package=$version" Source)
  built=${built%% *}
  [ "${built:-${package%%:*}}" = "$from" ] ||
    { say "$role: $package $version offered: refused, it is built from ${built:-${package%%:*}}, not $from"; exit 1; }
  # The file is the pool's: a name that climbs out of it would have apt
  # read outside a file: archive.
  file=$(apt_field "$package=$version" Filename)
  [[ "$file" == pool/* && "/$file/" != */../* ]] || { say "$role: the archive names a file outside its pool: '$file'"; exit 1; }
  file=$(basename "$file")
  [[ "$file" =~ ^[A-Za-z0-9][A-Za-z0-9+.~_-]*\.deb$ ]] || { say "$role: the archive names an odd file '$file'"; exit 1; }
  # Already in the cache: the signed lists' hash finds it.
  [ ! -f "$cache/sha256/$expected/$file" ] || return 0
  (cd "$work/get" && apt-get -qq "${apt[@]}" download "$package=$version") >"$work/apt.log" 2>&1 ||
    { say "$role: apt cannot download $package=$version: $(first_error "$work/apt.log")"; exit 1; }
  mv "$work/get/$file" "$work/$file" 2>/dev/null ||
    { say "$role: apt gave no $file: $(ls "$work/get")"; exit 1; }
}

# Checks PATH against SHA; a wrong file is deleted.
verify() {
  local actual
  actual=$(sha256 "$1")
  if [ "$actual" != "$2" ]; then
    rm -f "$1"
    say "$(basename "$1") has the wrong sha256: expected $2, got $actual; deleted, not used"
    exit 1
  fi
}

paths=()
for role in "$@"; do
  entry=$(awk -v r="$role" '$1 !~ /^#/ && $1 == r' "$lock")
  [ -n "$entry" ] || { say "no input has the role '$role' in $lock"; exit 2; }
  read -r _ source requirement platform expected file from <<<"$entry"
  version=${requirement#*==}; [ "$source" = pypi ] || version=${requirement#*=}
  kept=$cache/sha256/$expected/$file
  if [ ! -f "$kept" ]; then
    [ -z "${FETCH_OFFLINE:-}" ] || { say "$role: $file is not in the cache $cache (FETCH_OFFLINE)"; exit 1; }
    work=$(mktemp -d)
    if [ "$source" = debian ]; then
      debian_download "$requirement" "$platform" "$from"
      kept=$cache/sha256/$expected/$file
    elif [ "$platform" = sdist ]; then
      "$here/pypi-sdist.py" "${requirement%%==*}" "$file" "$expected" "$work"
    else
      "$here/preflight.sh" --as fetch --check cmd:python3 py:pip || exit 1
      # pip checks the pin as it downloads, before anything of the file is used.
      printf '%s --hash=sha256:%s\n' "$requirement" "$expected" >"$work/requirement.txt"
      # A wheel of one Python release (cpXY:PLATFORM), whatever python3 runs pip.
      python=() tag=$platform
      if [[ $platform =~ ^cp([0-9])([0-9]+):(.+)$ ]]; then
        python=(--python-version "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}" --implementation cp --abi "cp${BASH_REMATCH[1]}${BASH_REMATCH[2]}")
        tag=${BASH_REMATCH[3]}
      fi
      "$here/no-rustc.sh" python3 -m pip download --quiet --no-cache-dir --no-deps --only-binary=:all: --platform "$tag" "${python[@]}" \
        --disable-pip-version-check --require-hashes --dest "$work" -r "$work/requirement.txt" --log "$work/pip.debug" \
        >"$work/pip.log" 2>&1 || { say "$role: pip cannot download $requirement ($file): $(pip_cause "$work/pip.log" "$work/pip.debug")"
                                   grep -E '^ +(Expected sha256|Got) ' "$work/pip.log" >&2 || true; exit 1; }
    fi
    if [ ! -f "$kept" ]; then
      [ -f "$work/$file" ] || { say "$role: $requirement did not give $file: $(ls "$work")"; exit 1; }
      verify "$work/$file" "$expected"
      mkdir -p "$cache/sha256/$expected"
      chmod 0644 "$work/$file"
      mv "$work/$file" "$kept"
      say "$file (sha256 $expected)"
    fi
    rm -rf "$work"; work=
  fi
  verify "$kept" "$expected"
  if [ -n "${DEVICE_SURVEY_INPUTS_RECORD:-}" ]; then
    printf '%s %s %s %s %s\n' "$role" "$file" "$version" "$source:$platform" "$expected" >>"$DEVICE_SURVEY_INPUTS_RECORD"
  fi
  paths+=("$kept")
done
printf '%s\n' "${paths[@]}"
