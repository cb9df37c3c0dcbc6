#!/usr/bin/env bash
# Without python3, its pip or its venv, the tools that need them say which
# package is missing before they run anything else (tools/packages.list
# names it), rather than a shell's "command not found" or pip's traceback:
#   python.sh SCRATCH
# A PATH of links to the machine's commands but python3 stands for a
# machine without it; a python3 that cannot import MODULE, for one without
# the module's package.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH" >&2; exit 2; }
needs python3 apt-get
# Nothing here downloads (each tool stops first): an offline build runs it too.
unset FETCH_OFFLINE
rm -rf "$1"
mkdir -p "$1/none" "$1/no-pip" "$1/no-ensurepip"
scratch=$(cd "$1" && pwd)
tools=$here/../../tools
# A machine without python3: every command of PATH's folders, linked, but it.
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  for command in "$folder"/*; do
    name=${command##*/}
    case $name in python3*) continue ;; esac
    [ -x "$command" ] && [ ! -e "$scratch/none/$name" ] && ln -s "$command" "$scratch/none/$name"
  done
done 2>/dev/null || true
real_python=$(command -v python3)
for module in pip ensurepip; do
  printf '#!/bin/sh\n[ "$1 $2" = "-c import %s" ] && exit 1\nexec "%s" "$@"\n' "$module" "$real_python" >"$scratch/no-$module/python3"
  chmod +x "$scratch/no-$module/python3"
done
# NAME PATH WANT COMMAND...: COMMAND run on PATH stops, WANT the first line
# on its standard error. The command is words of its own, so that a
# checkout whose path has a space is run as it is.
refused() {
  local name=$1 path=$2 want=$3 status=0 out
  shift 3
  # An empty cache: the fetch has to download. Standard error alone.
  out=$(PATH=$path DEVICE_SURVEY_CACHE=$scratch/cache-$RANDOM "$@" 2>&1 >/dev/null) || status=$?
  [ "$status" -ne 0 ] || fail "$name: status 0"
  [ "$(head -n 1 <<<"$out")" = "$want" ] || fail "$name: its first line is not '$want': $out"
  echo "python: $name: $want"
}
refused "runtime-tree without python3" "$scratch/none" "runtime-tree: missing python3 (apt-get install python3)" \
  "$tools/runtime-tree.sh" 12 "$scratch/tree"
refused "fetch without pip" "$scratch/no-pip:$PATH" "fetch: missing python3-pip (apt-get install python3-pip)" \
  "$tools/fetch.sh" pyelftools
refused "tool-venv without venv" "$scratch/no-ensurepip:$PATH" "tool-venv: missing python3-venv (apt-get install python3-venv)" \
  "$tools/tool-venv.sh" "$scratch/tools" venv pyelftools
