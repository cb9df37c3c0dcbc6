#!/usr/bin/env bash
# Writes the EasyBuild easyconfig of a release, for HPC sites that install
# tools as environment modules:
#   release/easyconfig/make-easyconfig.sh DIST VERSION HOMEPAGE
# DIST/device-survey-VERSION.eb installs the release tarball of the
# machine's own architecture (x86-64 or aarch64, both checksummed here)
# with EasyBuild's Tarball easyblock, checks that the program runs, and
# makes a module that puts it on PATH and its man page on MANPATH. The
# description is doc/description's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 3 ] || { echo "usage: $0 DIST VERSION HOMEPAGE" >&2; exit 2; }
dist=$1 version=$2 homepage=$3
promise() { python3 "$here/../model" promise "$@"; }
# The easyconfig is Python: only a plain URL goes into its string.
url=$(promise url)
[[ "$homepage" =~ $url ]] ||
  { echo "make-easyconfig: the homepage is not a plain http(s) URL: $homepage" >&2; exit 1; }
architectures=$(promise 'architectures.?')
sums=()
for arch in $architectures; do
  tarball=$(promise file_names.TGZ version="$version" arch="$arch")
  [ -f "$dist/$tarball" ] || { echo "make-easyconfig: no $dist/$tarball" >&2; exit 1; }
  sums+=("    '$tarball': '$(sha256sum "$dist/$tarball" | cut -d' ' -f1)',")
done
# Every line of it, the summary line too, goes into one Python string:
# three quotes would end it, a backslash would escape what follows.
case "$(cat "$here/../../doc/description")" in *'"""'* | *'\'*)
  echo "make-easyconfig: doc/description holds \"\"\" or a backslash, which would end or change the easyconfig's string" >&2
  exit 1 ;;
esac
description=$(tail -n +2 "$here/../../doc/description")
easyconfig=$dist/$(promise file_names.easyconfig version="$version")
cat >"$easyconfig" <<EASYCONFIG
easyblock = 'Tarball'

name = 'device-survey'
version = '$version'

homepage = '$homepage'
description = """$(head -n 1 "$here/../../doc/description").

$description
"""

toolchain = SYSTEM

# The release tarball of the machine's architecture.
source_urls = ['$homepage']
sources = ['%(name)s-%(version)s-%(arch)s.tar.gz']
checksums = [{
$(printf '%s\n' "${sums[@]}")
}]

sanity_check_paths = {
    'files': ['bin/device-survey', 'share/man/man1/device-survey.1.gz'],
    'dirs': ['share/doc/device-survey'],
}
sanity_check_commands = ['device-survey </dev/null']

moduleclass = 'tools'
EASYCONFIG
echo "make-easyconfig: $easyconfig"
