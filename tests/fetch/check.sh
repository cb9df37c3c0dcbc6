#!/usr/bin/env bash
# tools/fetch.sh keeps only files with their pinned sha256:
#   check.sh SCRATCH_DIR
# from a folder of files (FETCH_FROM), offline:
# - the pinned file arrives in the destination;
# - a file whose bytes differ from its pin (by one byte, or a stranger's
#   file under the real lock's name for the release toolchain) stops the
#   fetch, naming the file and both hashes, and is not left anywhere;
# - a name that the lock does not pin is refused.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
fetch=$here/../../tools/fetch.sh
[ $# -eq 1 ] || { echo "usage: $0 SCRATCH_DIR" >&2; exit 2; }
scratch=$1
rm -rf "$scratch"
mkdir -p "$scratch/from" "$scratch/tampered"

printf 'the pinned bytes\n' >"$scratch/from/input.whl"
pin=$(sha256sum "$scratch/from/input.whl" | cut -d' ' -f1)
printf '# source requirement platform sha256 file\npypi input==1 any %s input.whl\n' "$pin" >"$scratch/lock"
printf 'the pinned bytez\n' >"$scratch/tampered/input.whl"
tampered=$(sha256sum "$scratch/tampered/input.whl" | cut -d' ' -f1)

# FROM LOCK NAME: runs the fetch into a fresh destination, leaving $out and
# $status.
fetch_one() {
  rm -rf "$scratch/dest"
  status=0
  out=$(FETCH_FROM=$1 FETCH_LOCK=$2 "$fetch" "$scratch/dest" "$3" 2>&1) || status=$?
}

fetch_one "$scratch/from" "$scratch/lock" input.whl
[ "$status" -eq 0 ] || fail "the pinned file was refused: $out"
cmp -s "$scratch/from/input.whl" "$scratch/dest/input.whl" || fail "the pinned file did not arrive"

fetch_one "$scratch/tampered" "$scratch/lock" input.whl
[ "$status" -ne 0 ] || fail "a tampered file was accepted"
case "$out" in
  *"input.whl has the wrong sha256: expected $pin, got $tampered"*) ;;
  *) fail "the refusal does not name the file and both hashes: $out" ;;
esac
[ ! -e "$scratch/dest/input.whl" ] || fail "the tampered file was left in the destination"
[ -f "$scratch/tampered/input.whl" ] || fail "the source folder lost its file"

zig=$(awk '$1 == "pypi" && $2 ~ /^ziglang==/ { print $5 }' "$here/../../tools/inputs.lock")
[ -n "$zig" ] || fail "the lock pins no release toolchain"
cp "$scratch/tampered/input.whl" "$scratch/tampered/$zig"
fetch_one "$scratch/tampered" "$here/../../tools/inputs.lock" "$zig"
[ "$status" -ne 0 ] || fail "a stranger's file was accepted as $zig"
case "$out" in *"$zig has the wrong sha256: expected "*", got $tampered"*) ;; *) fail "the refusal of $zig: $out" ;; esac
[ ! -e "$scratch/dest/$zig" ] || fail "the stranger's $zig was left in the destination"

fetch_one "$scratch/from" "$scratch/lock" other.whl
[ "$status" -eq 2 ] || fail "a name the lock does not pin gave status $status: $out"
case "$out" in *"other.whl is not in"*) ;; *) fail "the refusal of an unpinned name: $out" ;; esac

echo "fetch: pinned file kept; tampered files refused and removed; unpinned name refused"
