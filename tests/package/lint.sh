#!/usr/bin/env bash
# The distributions' linters on the package files of a build:
#   lint.sh DIR FORMAT...          FORMAT: DEB (lintian), RPM (rpmlint)
# Fails on any error or warning of either. lintian reads the package's
# own overrides (doc/lintian-overrides); rpmlint reads tests/package/
# rpmlint.toml, the target distributions' configuration, each entry with
# its reason. Other formats have no linter and are passed over.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 DIR FORMAT..." >&2; exit 2; }
dist=$1; shift
for format in "$@"; do
  case "$format" in
  DEB)
    needs lintian
    for deb in "$dist"/*.deb; do
      lintian -I --pedantic --fail-on error,warning "$deb" || fail "lintian: $(basename "$deb")"
      echo "lintian: $(basename "$deb") clean"
    done
    ;;
  RPM)
    needs rpmlint
    for rpm in "$dist"/*.rpm; do
      out=$(rpmlint --config "$here/rpmlint.toml" "$rpm" 2>&1) || true
      if printf '%s\n' "$out" | grep -E ': [EW]: '; then
        fail "rpmlint: $(basename "$rpm")"
      fi
      printf '%s\n' "$out" | grep -q ' 0 errors, 0 warnings' || { echo "$out"; fail "rpmlint: $(basename "$rpm")"; }
      echo "rpmlint: $(basename "$rpm") clean"
    done
    ;;
  esac
done
