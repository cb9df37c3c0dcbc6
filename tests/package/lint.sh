#!/usr/bin/env bash
# The distributions' linters on the package files of a build:
#   lint.sh DIR FORMAT...   FORMAT: DEB (lintian), RPM (rpmlint), WHL (auditwheel)
# Fails on any error or warning of lintian or rpmlint, and on a Linux
# wheel that auditwheel does not find consistent with exactly the
# manylinux tag of GLIBC (the environment's glibc ceiling) and RPM_ARCH
# (the architecture as the .rpm and the wheel tags name it). lintian reads the package's own overrides
# (doc/lintian-overrides); rpmlint reads tests/package/rpmlint.toml, the
# target distributions' configuration, each entry with its reason.
# auditwheel is the pinned one (tools/inputs.lock), installed once into
# TOOLS (a folder). Other formats have no linter and are
# passed over.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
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
  WHL)
    for whl in "$dist"/*.whl; do
      case "$whl" in *win_amd64.whl) continue ;; esac
      : "${GLIBC:?}" "${TOOLS:?}"
      auditwheel=$("$here/../../tools/tool-venv.sh" "$TOOLS" auditwheel auditwheel pyelftools packaging)
      tag="manylinux_${GLIBC/./_}_${RPM_ARCH:?}"
      out=$("$auditwheel/bin/auditwheel" show "$whl" 2>&1) || { echo "$out"; fail "auditwheel cannot read $(basename "$whl")"; }
      printf '%s\n' "$out" | tr -s ' \n' '  ' | grep "is consistent with the following platform tag: \"$tag\"\." >/dev/null ||
        { echo "$out"; fail "auditwheel: $(basename "$whl") is not $tag"; }
      echo "auditwheel: $(basename "$whl") is $tag"
    done
    ;;
  esac
done
