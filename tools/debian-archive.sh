#!/usr/bin/env bash
# The machine's own Debian archive for a suite and its update suites, as
# apt's own parser of the machine's sources reads them:
#
#   tools/debian-archive.sh SUITE [COMPONENT]
#
# prints "URI SUITE" for each entry of SUITE, SUITE-updates, SUITE-security
# ... whose main component apt lists (apt-get indextargets), one a line.
# Where apt lists no entry for SUITE (a machine of another Debian release),
# the archives the machine's own Debian suite and its update suites come
# from serve SUITE's too: "URI SUITE", "URI SUITE-updates" ... are printed
# for them, and a line on standard error says so.
# With DEVICE_SURVEY_DEBIAN_MIRROR=URI (file: included), prints that
# archive's SUITE alone. Exits 1, naming SUITE and COMPONENT (what the
# caller needs of it) and the setting, when the machine has none.
set -euo pipefail
# apt's output is parsed, and the lines sorted, in one language.
export LC_ALL=C
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 SUITE [COMPONENT]" >&2; exit 2; }
suite=$1 component=${2:-main}
if [ -n "${DEVICE_SURVEY_DEBIAN_MIRROR:-}" ]; then
  printf '%s %s\n' "$DEVICE_SURVEY_DEBIAN_MIRROR" "$suite"
  exit 0
fi
# The machine's configuration, whatever APT_CONFIG a caller set: each
# main entry's URI, suite, origin and label (the last two empty where its
# lists were never downloaded). apt lists no index target where no list
# was ever downloaded (a fresh root, an image that removed them): there,
# the lists that apt-get update would download say the same entries.
listed=$(env -u APT_CONFIG apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ORIGIN) $(LABEL)' \
           'Identifier: Packages' 2>/dev/null | awk 'NF >= 3 && $3 == "main"' | sort -u)
if [ -z "$listed" ]; then
  listed=$(env -u APT_CONFIG apt-get update --print-uris -o Debug::NoLocking=1 2>/dev/null |
             sed -n "s|^'\(.*\)/dists/\([^/]*\)/main/binary-[^/]*/Packages[^']*' .*|\1/ \2 main|p" | sort -u)
fi
entries=$(awk -v s="$suite" '$2 == s || index($2, s "-") == 1 { print $1, $2 }' <<<"$listed" | sort -u)
if [ -z "$entries" ]; then
  # Debian's own archive (origin and label Debian: not another vendor's),
  # for one of its release suites; where no list says its origin, an entry
  # of a release suite (no "-updates"). Its entries for that suite and its
  # update suites (-updates, and -security from Debian's security
  # archive) serve SUITE's.
  own=$(awk 'NF >= 5 && $4 == "Debian" && $5 == "Debian" && $2 !~ /-/ { print $2; exit }' <<<"$listed")
  [ -n "$own" ] || own=$(awk 'NF == 3 && $2 !~ /-/ { print $2; exit }' <<<"$listed")
  if [ -n "$own" ]; then
    entries=$(awk -v own="$own" -v s="$suite" '($2 == own || index($2, own "-") == 1) && (NF == 3 || $4 == "Debian") {
                print $1, s substr($2, length(own) + 1) }' <<<"$listed" | sort -u)
    echo "fetch: apt lists no entry for $suite; asking the archives of this machine's $own for it ($(cut -d' ' -f1 <<<"$entries" | sort -u | paste -s -d ' ' -))" >&2
  fi
fi
[ -n "$entries" ] || {
  echo "fetch: $suite/$component is needed, and apt lists neither an entry for $suite nor a Debian archive that would serve it (apt-get indextargets); name an archive that serves $suite with DEVICE_SURVEY_DEBIAN_MIRROR=URI" >&2
  exit 1
}
printf '%s\n' "$entries"
