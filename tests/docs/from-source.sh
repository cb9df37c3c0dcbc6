#!/usr/bin/env bash
# doc/building.md's build and install from source, run as written there,
# from this checkout:
#   tests/docs/from-source.sh
# The install goes to /usr/local only inside a mount namespace of this
# script's own, where /usr/local/bin and /usr/local/share are empty
# folders in memory: the machine's own are left as they are. The
# installed program runs, and man finds its page. Needs root (skipped
# without).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
repo=$(cd "$here/../.." && pwd)

if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "the install to /usr/local runs in a mount namespace, as root"
  needs unshare cmake man
  in_namespaces "--mount --propagation private"
fi

for folder in /usr/local/bin /usr/local/share; do
  [ -d "$folder" ] || skip "no $folder to mount over"
  mount -t tmpfs tmpfs "$folder"
done
recipe_doc=doc/building.md
cd "$repo"
bash -c "$(recipe "cmake --preset default && cmake --build --preset default")" >/dev/null
bash -c "$(recipe "cmake --install build/default --prefix /usr/local")" >/dev/null
out=$(/usr/local/bin/device-survey </dev/null 2>/dev/null)
case "$out" in "CUDA device count: "*) ;; *) fail "the installed program printed '$out'" ;; esac
[ "$(MANPATH=/usr/local/share/man man -w device-survey)" = /usr/local/share/man/man1/device-survey.1.gz ] ||
  fail "man does not find the installed page"
echo "doc/building.md: built, installed to /usr/local and run as written"
