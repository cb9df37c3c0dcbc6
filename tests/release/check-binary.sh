#!/usr/bin/env bash
# The release binary's promise to the machines it is meant to start on:
#   check-binary.sh BINARY GLIBC
# fails when BINARY needs a symbol version newer than GLIBC_<GLIBC>, or any
# shared library that is not glibc's own (libc, libpthread, libdl, librt,
# libm and the loader). Both are read from the file itself, so the check
# fails as soon as a change to the code or the toolchain grows either.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BINARY GLIBC" >&2; exit 2; }
binary=$1
ceiling=$2

fail() { echo "FAIL: $binary: $*" >&2; exit 1; }

versions=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9][0-9.]*' | sort -u -V) ||
  fail "no GLIBC symbol versions (not a dynamically linked glibc program?)"
newest=$(printf '%s\n' "$versions" | tail -n 1)
too_new=$(printf '%s\n' "$versions" "GLIBC_$ceiling" | sort -u -V | sed "1,/^GLIBC_$ceiling\$/d")
if [ -n "$too_new" ]; then
  fail "needs versions newer than GLIBC_$ceiling, for:
$(objdump -T "$binary" | grep -w -F "$too_new" | awk '{ print "  " $(NF-1) " " $NF }' | head -n 20)"
fi

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "needs no shared library at all"
others=$(printf '%s\n' "$needed" |
  grep -v -x -E 'lib(c|pthread|dl|rt|m)\.so\.[0-9]+|ld-linux-(x86-64|aarch64)\.so\.[0-9]+' || true)
[ -z "$others" ] || fail "needs shared libraries beyond glibc's: $(echo $others)"

echo "$binary: symbol versions up to $newest (at most GLIBC_$ceiling); needs $(echo $needed)"
