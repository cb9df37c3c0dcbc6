#!/usr/bin/env bash
# Which archive tools/debian-archive.sh names for a suite, as the
# machine's apt lists its entries (a stand-in apt-get on PATH prints them):
# the suite's own entries where apt lists it; on a machine of another
# Debian release, the archive of the machine's own suite, said in a line;
# with no Debian archive at all, a refusal that names the suite and
# component needed and the setting that names another archive.
#   archive.sh SCRATCH
set -euo pipefail
shopt -s extglob
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
rm -rf "$1"
mkdir -p "$1/bin"
scratch=$(cd "$1" && pwd)
# apt-get indextargets as debian-archive.sh asks it: URI SUITE COMPONENT
# ORIGIN LABEL, a line per list, from the case's file; where that is
# empty (no list ever downloaded), apt-get update --print-uris gives, for
# each such entry, the lists it would download.
cat >"$scratch/bin/apt-get" <<STANDIN
#!/bin/sh
case \$1 in
  indextargets) cat "$scratch/listed" ;;
  update) [ -s "$scratch/listed" ] || sed -n "s|^\\([^ ]*\\)/ \\([^ ]*\\) main\$|'\\1/dists/\\2/InRelease' x_InRelease 0\\n'\\1/dists/\\2/main/binary-amd64/Packages.xz' x_Packages 0|p" "$scratch/uris" ;;
  *) exit 100 ;;
esac
STANDIN
chmod +x "$scratch/bin/apt-get"

a=file:///srv/archive/ s=file:///srv/security/ v=file:///srv/vendor/
bookworm="$a bookworm main Debian Debian;$a bookworm non-free Debian Debian;$a bookworm-updates main Debian Debian;$s bookworm-security main Debian Debian-Security"
trixie="$s trixie-security main Debian Debian-Security;$a trixie main Debian Debian;$a trixie-updates main Debian Debian"
# Another vendor's archive beside Debian's is never asked for Debian's suite.
trixie+=";$v trixie main NVIDIA NVIDIA"
vendor="$v / main NVIDIA NVIDIA"
# CASE|WHAT APT LISTS (;: a new line)|STATUS|STANDARD OUTPUT (;: a new line)|STANDARD ERROR
# "uris:ENTRIES": no list downloaded, the sources' ENTRIES (URI SUITE main).
cases=(
  "no list downloaded|uris:$a trixie main;$s trixie-security main|0|$a bookworm;$s bookworm-security|fetch: apt lists no entry for bookworm; asking the archives of this machine's trixie for it ($a $s)"
  "no list and no source|uris:|1||fetch: bookworm/non-free is needed, and apt lists neither an entry for bookworm nor a Debian archive that would serve it (apt-get indextargets); name an archive that serves bookworm with DEVICE_SURVEY_DEBIAN_MIRROR=URI"
  "its own suite|$bookworm|0|$a bookworm;$a bookworm-updates;$s bookworm-security|"
  "another release|$trixie|0|$a bookworm;$a bookworm-updates;$s bookworm-security|fetch: apt lists no entry for bookworm; asking the archives of this machine's trixie for it ($a $s)"
  "lists never read|${trixie// Debian*([^;])/}|0|$a bookworm;$a bookworm-updates;$s bookworm-security|fetch: apt lists no entry for bookworm; asking the archives of this machine's trixie for it ($a $s)"
  "a vendor's alone|$vendor|1||fetch: bookworm/non-free is needed, and apt lists neither an entry for bookworm nor a Debian archive that would serve it (apt-get indextargets); name an archive that serves bookworm with DEVICE_SURVEY_DEBIAN_MIRROR=URI"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name listed want_status want_out want_err <<<"$case"
  : >"$scratch/uris"
  case $listed in
    uris:*) tr ';' '\n' <<<"${listed#uris:}" >"$scratch/uris"; : >"$scratch/listed" ;;
    *) tr ';' '\n' <<<"$listed" >"$scratch/listed" ;;
  esac
  status=0
  out=$(PATH=$scratch/bin:$PATH "$here/../../tools/debian-archive.sh" bookworm non-free 2>"$scratch/err") || status=$?
  [ "$status" -eq "$want_status" ] || fail "$name: status $status, not $want_status: $(cat "$scratch/err")"
  [ "$out" = "$(tr ';' '\n' <<<"$want_out")" ] || fail "$name: printed '$out', not '$want_out'"
  [ "$(cat "$scratch/err")" = "$want_err" ] || fail "$name: said '$(cat "$scratch/err")', not '$want_err'"
  echo "debian-archive: $name: ${want_out:-refused, naming bookworm/non-free and DEVICE_SURVEY_DEBIAN_MIRROR}"
done
# The setting stands for whatever apt lists.
tr ';' '\n' <<<"$vendor" >"$scratch/listed"
out=$(PATH=$scratch/bin:$PATH DEVICE_SURVEY_DEBIAN_MIRROR=file:///srv/mine/ "$here/../../tools/debian-archive.sh" bookworm non-free)
[ "$out" = "file:///srv/mine/ bookworm" ] || fail "DEVICE_SURVEY_DEBIAN_MIRROR: printed '$out'"
