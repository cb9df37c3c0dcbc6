#!/usr/bin/env bash
# A Python tool of the build, from pinned files only:
#   tools/tool-venv.sh TOOLS NAME ROLE...
# fetches each ROLE's file (a wheel or source distribution) of
# tools/inputs.lock (tools/fetch.sh, checked against its pin), installs
# them, and nothing else, into a virtual environment TOOLS/NAME once, and
# prints that folder. The environment is python3's on PATH, or
# TOOL_PYTHON's (a python3 program) where that is set.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 3 ] || { echo "usage: $0 TOOLS NAME ROLE..." >&2; exit 2; }
tools=$1 name=$2; shift 2
"$here/preflight.sh" --as tool-venv --check cmd:python3 py:ensurepip || exit 1
venv=$tools/$name
mapfile -t files < <("$here/fetch.sh" "$@")
[ "${#files[@]}" -eq $# ] || { echo "tool-venv: cannot fetch $*" >&2; exit 1; }
stamp="${files[*]##*/sha256/}"
# Tests that run at once share the environment: one makes it, the others
# wait for it.
mkdir -p "$tools"
exec 9>"$tools/.$name.lock"
flock 9
if [ ! -f "$venv/.wheels" ] || [ "$(cat "$venv/.wheels")" != "$stamp" ]; then
  rm -rf "$venv"
  # ensurepip runs pip, which asks rustc its version (tools/no-rustc.sh).
  "$here/no-rustc.sh" "${TOOL_PYTHON:-python3}" -m venv "$venv"
  # One at a time, in order: a source distribution is built with what the
  # list has brought before it (setuptools first), never with a backend
  # pip would download.
  for file in "${files[@]}"; do
    "$here/no-rustc.sh" "$venv/bin/python" -m pip install --quiet --no-index --no-deps --no-build-isolation --no-cache-dir \
      --disable-pip-version-check "$file" >&2
  done
  printf '%s\n' "$stamp" >"$venv/.wheels"
fi
echo "$venv"
