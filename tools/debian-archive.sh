#!/usr/bin/env bash
# The machine's own Debian archive for a suite and its update suites, as
# apt's own parser of the machine's sources reads them:
#
#   tools/debian-archive.sh SUITE
#
# prints "URI SUITE" for each entry of SUITE, SUITE-updates, SUITE-security
# ... whose main component apt lists (apt-get indextargets), one a line.
# With DEVICE_SURVEY_DEBIAN_MIRROR=URI (file: included), prints that
# archive's SUITE alone. Exits 1, saying so, when the machine has none.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 SUITE" >&2; exit 2; }
suite=$1
if [ -n "${DEVICE_SURVEY_DEBIAN_MIRROR:-}" ]; then
  printf '%s %s\n' "$DEVICE_SURVEY_DEBIAN_MIRROR" "$suite"
  exit 0
fi
# The machine's configuration, whatever APT_CONFIG a caller set.
entries=$(env -u APT_CONFIG apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
            'Identifier: Packages' |
          awk -v s="$suite" '$3 == "main" && ($2 == s || index($2, s "-") == 1) { print $1, $2 }' | sort -u)
[ -n "$entries" ] || {
  echo "fetch: apt has no 'deb' entry for $suite main (apt-get indextargets); name an archive with DEVICE_SURVEY_DEBIAN_MIRROR" >&2
  exit 1
}
printf '%s\n' "$entries"
