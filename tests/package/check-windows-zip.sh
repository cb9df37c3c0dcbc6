#!/usr/bin/env bash
# The Windows release file as a user receives it:
#   check-windows-zip.sh DIST VERSION
# DIST/device-survey-VERSION-windows-x86_64.zip holds, in one folder, the
# program, the CUDA runtime DLL and the runtime's licence, and nothing else;
# the program imports only KERNEL32, the universal C runtime
# (api-ms-win-crt-*) and the runtime DLL: no C++ or GCC runtime DLL.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 DIST VERSION" >&2; exit 2; }
name="device-survey-$2-windows-x86_64"
zip="$1/$name.zip"

fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$zip" ] || fail "no $zip"
listing=$(python3 -c 'import sys, zipfile
for n in zipfile.ZipFile(sys.argv[1]).namelist():
    if not n.endswith("/"): print(n)' "$zip" | sort)
expected=$(printf '%s\n' "$name/CUDA-runtime-License.txt" "$name/cudart64_110.dll" "$name/device-survey.exe")
[ "$listing" = "$expected" ] || fail "$zip holds:
$listing
not:
$expected"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 -m zipfile -e "$zip" "$scratch"
imports=$(objdump -p "$scratch/$name/device-survey.exe" | sed -n 's/^\tDLL Name: //p')
others=$(printf '%s\n' "$imports" | grep -v -x -i -E 'KERNEL32\.dll|api-ms-win-crt-[a-z]+-l1-1-0\.dll|cudart64_110\.dll' || true)
[ -z "$others" ] || fail "the program imports more than system DLLs and the runtime: $others"
printf '%s\n' "$imports" | grep -q -x 'cudart64_110.dll' || fail "the program does not import the runtime DLL"
grep -q -i 'license' "$scratch/$name/CUDA-runtime-License.txt" || fail "the licence file holds no licence"

echo "release windows-x86_64: $(basename "$zip"), imports $(echo $imports)"
