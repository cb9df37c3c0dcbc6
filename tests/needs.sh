#!/usr/bin/env bash
# Runs a test command only where its tools are installed:
#   needs.sh TOOL... -- COMMAND [ARG...]
# exits 77 (skipped) when a TOOL is missing.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
tools=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do tools+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: $0 TOOL... -- COMMAND [ARG...]" >&2; exit 2; }
shift
needs "${tools[@]}"
exec "$@"
