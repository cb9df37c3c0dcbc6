#!/usr/bin/env bash
# The distributions' linters on the package files of a build:
#   lint.sh DIR FORMAT...   FORMAT: DEB (lintian), RPM (rpmlint)
# Fails on any error or warning of lintian or rpmlint. lintian reads the
# package's own overrides (release/packages/lintian-overrides); rpmlint
# reads release/packages/rpmlint.toml, the target distributions'
# configuration, each entry with its reason. Other formats have their
# own checks (the wheel's: release/wheel/audit.sh) and are passed over.
set -euo pipefail
# The tools' output is parsed: read in one language whatever the caller's.
export LC_ALL=C
unset LANGUAGE
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 DIR FORMAT..." >&2; exit 2; }
dist=$1; shift
# rpmlint keeps an rpm database and a spelling dictionary in the home
# folder, and lintian leaves its ELF caches in the temporary one: these
# are the linters' own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
for format in "$@"; do
  case "$format" in
  DEB)
    needs lintian
    for deb in "$dist"/*.deb; do
      HOME=$home TMPDIR=$home lintian -I --pedantic --fail-on error,warning "$deb" || fail "lintian: $(basename "$deb")"
      echo "lintian: $(basename "$deb") clean"
    done
    ;;
  RPM)
    needs rpmlint
    for rpm in "$dist"/*.rpm; do
      out=$(HOME=$home TMPDIR=$home rpmlint --config "$here/rpmlint.toml" "$rpm" 2>&1) || true
      if printf '%s\n' "$out" | grep -E ': [EW]: '; then
        fail "rpmlint: $(basename "$rpm")"
      fi
      grep -q ' 0 errors, 0 warnings' <<<"$out" || { echo "$out"; fail "rpmlint: $(basename "$rpm")"; }
      echo "rpmlint: $(basename "$rpm") clean"
    done
    ;;
  esac
done
