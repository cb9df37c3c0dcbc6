#!/usr/bin/env bash
# Downloads pinned files of tools/inputs.lock into a folder and checks each
# against its sha256:
#
#   tools/fetch.sh DEST FILE...
#
# FILE is a file name of the lock. A file already in DEST with the right
# hash is kept. A file whose hash differs is deleted, nothing more is
# fetched, and the run fails naming the file and both hashes.
# FETCH_FROM=DIR takes the files from DIR instead of the network (a local
# copy of the inputs; the tests' tampered file). FETCH_LOCK=FILE reads the
# pins from FILE instead (the tests' own).
# A PyPI file's platform is a wheel's platform tag, "any", or "sdist" for
# a source distribution. Debian packages come from apt with the machine's own sources; a
# non-free package's component is added beside the machine's main entry
# where apt lacks it (needs root).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lock=${FETCH_LOCK:-$here/inputs.lock}
[ $# -ge 2 ] || { echo "usage: $0 DEST FILE..." >&2; exit 2; }
dest=$1; shift
mkdir -p "$dest"

sha256() { sha256sum "$1" | cut -d' ' -f1; }

# Fails unless PATH has the pinned hash; a wrong file is deleted.
verify() {
  local path=$1 expected=$2 actual
  actual=$(sha256 "$path")
  if [ "$actual" != "$expected" ]; then
    rm -f "$path"
    echo "fetch: $(basename "$path") has the wrong sha256: expected $expected, got $actual; deleted, not used" >&2
    exit 1
  fi
}

# apt finds the package's component, adding it from the machine's own
# mirror when the package is not yet known.
debian_download() {
  local requirement=$1 platform=$2 work=$3
  local suite=${platform%/*} component=${platform#*/} uri arch
  # NAME:ARCH=VERSION names an architecture, the machine's or another;
  # NAME=VERSION is the machine's.
  arch=
  case "${requirement%%=*}" in *:*) arch=${requirement%%=*}; arch=${arch#*:} ;; esac
  if [ -n "$arch" ]; then
    # Lists of our own for the architecture, fresh, from the machine's own
    # sources, so that apt's own state is left as it is.
    local apt=(-o "APT::Architectures::=$(dpkg --print-architecture)" -o "APT::Architectures::=$arch"
               -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache")
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial"
    apt-get -qq "${apt[@]}" update
    (cd "$work" && apt-get -qq "${apt[@]}" download "$requirement")
    return
  fi
  if (cd "$work" && apt-get download -qq "$requirement" 2>/dev/null); then
    return
  fi
  if [ "$component" = main ]; then
    echo "fetch: apt has no $requirement; its lists may be older than the pin (apt-get update)" >&2
    exit 1
  fi
  uri=$("$here/apt-mirror.py" "$suite") || exit 1
  echo "fetch: adding $suite's $component component of $uri to apt"
  cat > "/etc/apt/sources.list.d/device-survey-$component.sources" <<SOURCES
Types: deb
URIs: $uri
Suites: $suite
Components: $component
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
  (cd "$work" && apt-get download -qq "$requirement")
}

for file in "$@"; do
  entry=$(awk -v f="$file" '$1 !~ /^#/ && $5 == f' "$lock")
  [ -n "$entry" ] || { echo "fetch: $file is not in $lock" >&2; exit 2; }
  read -r source requirement platform expected _ <<<"$entry"
  if [ -f "$dest/$file" ] && [ "$(sha256 "$dest/$file")" = "$expected" ]; then
    continue
  fi
  rm -f "$dest/$file"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  if [ -n "${FETCH_FROM:-}" ]; then
    cp "$FETCH_FROM/$file" "$work/"
  elif [ "$source" = pypi ]; then
    # pip checks the pin itself, as it downloads and before it runs
    # anything of the file (a source distribution's build backend).
    printf '%s --hash=sha256:%s\n' "$requirement" "$expected" >"$work/requirement.txt"
    if [ "$platform" = sdist ]; then
      # Its metadata is read with the pinned setuptools, in an environment
      # of its own, not with one that pip would download.
      setuptools=setuptools-84.2.1-py3-none-any.whl
      "$0" "$dest" "$setuptools"
      python3 -m venv "$work/venv"
      "$work/venv/bin/python" -m pip install --quiet --no-index --no-deps --disable-pip-version-check "$dest/$setuptools"
      "$work/venv/bin/python" -m pip download --quiet --no-deps --no-binary=:all: --no-build-isolation \
        --disable-pip-version-check --require-hashes --dest "$work" -r "$work/requirement.txt"
    else
      python3 -m pip download --quiet --no-deps --only-binary=:all: --platform "$platform" \
        --require-hashes --dest "$work" -r "$work/requirement.txt"
    fi
  else
    debian_download "$requirement" "$platform" "$work"
  fi
  [ -f "$work/$file" ] || { echo "fetch: $requirement did not give $file: $(ls "$work")" >&2; rm -rf "$work"; exit 1; }
  verify "$work/$file" "$expected"
  mv "$work/$file" "$dest/$file"
  rm -rf "$work"
  echo "fetch: $file (sha256 $expected)"
done
