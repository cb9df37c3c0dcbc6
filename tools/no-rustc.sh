#!/usr/bin/env bash
# Runs COMMAND with PATH lacking every folder that holds a rustc:
#   tools/no-rustc.sh COMMAND [ARG...]
# pip (and python3 -m venv, whose ensurepip runs it) runs `rustc --version`
# for the user agent it sends, and where rustc is rustup's proxy that
# writes ~/.rustup/settings.toml on a fresh home.
# COMMAND itself is found on the PATH as it was.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
command=$(command -v "$1") || { echo "no-rustc: no $1 on PATH" >&2; exit 127; }
shift
kept= IFS=:
for dir in $PATH; do
  [ -x "$dir/rustc" ] || kept=${kept:+$kept:}$dir
done
PATH=$kept exec "$command" "$@"
