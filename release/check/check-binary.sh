#!/usr/bin/env bash
# A release binary's promises, read from the file itself, so that the check
# fails as soon as a change to the code or the toolchain breaks one:
#   check-binary.sh BINARY GLIBC      a Linux program
#   check-binary.sh BINARY            a Windows program
# Linux: no symbol version newer than GLIBC_<GLIBC>; no shared library but
# glibc's own (the image's glibc libraries and the loaders, as
# release/promises.json names them); no
# RPATH or RUNPATH; glibc's loader as its interpreter; position-independent, full RELRO (read-only after relocation, bound at
# once), a non-executable stack, and stack-protector checks.
# Windows: ASLR (dynamic base, high-entropy addresses) and DEP (NX).
set -euo pipefail
# The tools' output is parsed: read in one language whatever the caller's.
export LC_ALL=C
unset LANGUAGE
# Its own: the release check runs it from outside the test suite.
fail() { echo "FAIL: $*" >&2; exit 1; }
[ $# -eq 1 ] || [ $# -eq 2 ] || { echo "usage: $0 BINARY [GLIBC]" >&2; exit 2; }
binary=$1
ceiling=${2:-}

if [ "$(head -c 2 "$binary")" = "MZ" ]; then
  flags=$(objdump -p "$binary" | sed -n '/^DllCharacteristics/,/^SizeOf/p')
  for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -q -w "$flag" <<<"$flags" || fail "$binary: not $flag"
  done
  echo "$binary: DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT"
  exit 0
fi
[ -n "$ceiling" ] || fail "$binary: a Linux program is checked against a glibc release"

# Each output is read once and kept, and searched from a here-string: a
# grep -q that stops reading a pipe early would end its writer with
# SIGPIPE, which pipefail reports as a failure.
symbols=$(objdump -T "$binary")
versions=$(printf '%s\n' "$symbols" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V) ||
  fail "$binary: no GLIBC symbol versions (not a dynamically linked glibc program?)"
newest=$(printf '%s\n' "$versions" | tail -n 1)
too_new=$(printf '%s\n' "$versions" "GLIBC_$ceiling" | sort -u -V | sed "1,/^GLIBC_$ceiling\$/d")
if [ -n "$too_new" ]; then
  fail "$binary: needs versions newer than GLIBC_$ceiling, for:
$(printf '%s\n' "$symbols" | grep -w -F "$too_new" | awk '{ print "  " $(NF-1) " " $NF }' | head -n 20)"
fi

dynamic=$(readelf -d "$binary")
needed=$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "$binary: needs no shared library at all"
# glibc's libraries and loaders, as the image holds them for the program.
promise() { "$(dirname "$0")/../promise.py" "$@"; }
libraries=$(promise image.glibc_libraries)
loaders=$(promise 'architectures.*.loader')
glibc=$libraries$'\n'$loaders
others=$(printf '%s\n' "$needed" | grep -v -x -F "$glibc" || true)
[ -z "$others" ] || fail "$binary: needs shared libraries beyond glibc's: $(echo $others)"

# No library path of its own (a RUNPATH or RPATH would let a folder the
# program names stand in for glibc or the driver), and the loader glibc
# installs for the architecture.
runpath=$(printf '%s\n' "$dynamic" | grep -E '\((RPATH|RUNPATH)\)' || true)
[ -z "$runpath" ] || fail "$binary: carries a library path: $(echo $runpath)"
interpreter=$(readelf -W -l "$binary" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]/\1/p')
machine=$(readelf -h "$binary" | sed -n 's/^ *Machine: *//p')
loader="(none known)"
architectures=$(promise 'architectures.?')
for arch in $architectures; do
  [ "$machine" != "$(promise "architectures.$arch.elf")" ] || loader=/$(promise "architectures.$arch.loader_link")
done
[ "$interpreter" = "$loader" ] || fail "$binary: its interpreter is '${interpreter:-none}', not $loader"

# Hardening, as the linters read it.
header=$(readelf -h "$binary")
grep -q -E 'Type: +DYN' <<<"$header" || fail "$binary: not position-independent (not ET_DYN)"
grep -q -E '\(FLAGS_1\).* PIE' <<<"$dynamic" || fail "$binary: not a PIE (no DF_1_PIE)"
segments=$(readelf -W -l "$binary")
grep -q GNU_RELRO <<<"$segments" || fail "$binary: no RELRO segment"
grep -q -E '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "$binary: not bound at once (no BIND_NOW)"
stack=$(printf '%s\n' "$segments" | grep GNU_STACK) || fail "$binary: no GNU_STACK segment (executable stack)"
case "$stack" in *RWE*) fail "$binary: executable stack" ;; esac
grep -q -w '__stack_chk_fail' <<<"$symbols" || fail "$binary: no stack-protector checks (__stack_chk_fail)"

echo "$binary: symbol versions up to $newest (at most GLIBC_$ceiling); needs $(echo $needed); PIE, full RELRO, NX stack, stack protector"
