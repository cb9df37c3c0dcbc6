#!/usr/bin/env bash
# A Python tool of the build, from pinned files only:
#   tools/tool-venv.sh TOOLS DOWNLOADS NAME FILE...
# fetches each FILE (a wheel or source distribution) of tools/inputs.lock into DOWNLOADS (checked against
# its sha256), installs them, and nothing else, into a virtual
# environment TOOLS/NAME once, and prints that folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 4 ] || { echo "usage: $0 TOOLS DOWNLOADS NAME WHEEL..." >&2; exit 2; }
tools=$1 downloads=$2 name=$3; shift 3
venv=$tools/$name
stamp="$*"
# Tests that run at once share the environment: one makes it, the others
# wait for it.
mkdir -p "$tools"
exec 9>"$tools/.$name.lock"
flock 9
if [ ! -f "$venv/.wheels" ] || [ "$(cat "$venv/.wheels")" != "$stamp" ]; then
  "$here/fetch.sh" "$downloads" "$@" >&2
  rm -rf "$venv"
  python3 -m venv "$venv"
  # One at a time, in order: a source distribution is built with what the
  # list has brought before it (setuptools first), never with a backend
  # pip would download.
  for file; do
    "$venv/bin/python" -m pip install --quiet --no-index --no-deps --no-build-isolation \
      --disable-pip-version-check "$downloads/$file" >&2
  done
  printf '%s\n' "$stamp" >"$venv/.wheels"
fi
echo "$venv"
