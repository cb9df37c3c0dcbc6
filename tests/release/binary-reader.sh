#!/usr/bin/env bash
# release/common/binary.py reads a program as hostile input: a file cut
# short, a header that points past the end, bytes that only begin like an
# ELF or PE file, a file too large to read: each is a FAIL naming why,
# status 1, never the reader's own traceback.
#   binary-reader.sh PROGRAM SCRATCH    PROGRAM: a hardened Linux program
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 PROGRAM SCRATCH" >&2; exit 2; }
program=$1 scratch=$2
needs python3
reader=$here/../../release/common/binary.py
rm -rf "$scratch"
mkdir -p "$scratch"
# NAME|HOW the file is made from the program|what the reader must say
cases=(
  "cut-64|head -c 64 \"\$program\"|cannot be read as ELF"
  "sections-past-end|python3 -c 'import sys; d = bytearray(open(sys.argv[1], \"rb\").read()); d[0x28:0x30] = (1 << 40).to_bytes(8, \"little\"); sys.stdout.buffer.write(d)' \"\$program\"|cannot be read as ELF"
  "elf-magic-alone|printf '\\177ELF\\002\\001\\001'; head -c 4096 /dev/zero|no GLIBC symbol versions"
  "mz-alone|printf 'MZ'; head -c 100 /dev/zero|cannot be read as PE"
  "too-large|head -c 64 \"\$program\"; head -c 67108864 /dev/zero|is larger than 64 MiB"
)
for case in "${cases[@]}"; do
  name=${case%%|*} rest=${case#*|}
  make=${rest%%|*} want=${rest#*|}
  eval "$make" >"$scratch/$name"
  status=0
  out=$(LC_ALL=C "$reader" "$scratch/$name" 2.17 2>&1) || status=$?
  [ "$status" -ne 77 ] || skip "${out#SKIP: }"
  [ "$status" -eq 1 ] || fail "$name: status $status, not 1: $out"
  case "$out" in
    *Traceback*) fail "$name: the reader's own traceback: $out" ;;
    "FAIL: $scratch/$name: $want"*) ;;
    *) fail "$name: '$out', not 'FAIL: $scratch/$name: $want...'" ;;
  esac
  rm -f "$scratch/$name"
done
echo "binary reader: ${#cases[@]} hostile files refused, each naming why"
