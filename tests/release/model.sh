#!/usr/bin/env bash
# The release model's command line (python3 release/model ...), which the
# shell makers and checks ask instead of reading the checkout themselves,
# run on a checkout of the test's own: a version, presets with a third
# architecture the real promises lack, the real promises. Each case is the
# arguments, the status and the output expected; a fact that is not there
# must stop its reader, never print nothing and succeed. Then a .buildinfo
# written and read back.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
needs python3
source=$here/../..
work=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-model.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/release"
cp -r "$source/release/model" "$work/release/"
# The real promises, and an architecture more: its names in each format.
python3 - "$source/release/promises.json" "$work/release/promises.json" <<'PY'
import json, sys
promises = json.load(open(sys.argv[1]))
promises["architectures"]["riscv64"] = {"deb": "riscv64", "rpm": "riscv64", "oci": "riscv64", "elf": "RISC-V",
                                        "triplet": "riscv64-linux-gnu", "rpm_isa": "riscv-64", "ldconfig": "RISC-V",
                                        "loader": "ld-linux-riscv64-lp64d.so.1",
                                        "loader_link": "lib/ld-linux-riscv64-lp64d.so.1"}
# Two files of one name: neither is the tarball's NEWS.
promises["members"]["linux"] += [["f", "0644", "share/doc/device-survey/NEWS"], ["f", "0644", "share/NEWS"]]
json.dump(promises, open(sys.argv[2], "w"))
PY
echo 'project(device-survey VERSION 2.3.4 LANGUAGES CXX)' >"$work/CMakeLists.txt"
cat >"$work/CMakePresets.json" <<'JSON'
{"version": 6, "configurePresets": [
  {"name": "default", "binaryDir": "${sourceDir}/build/${presetName}"},
  {"name": "release", "hidden": true, "inherits": "default",
   "cacheVariables": {"DEVICE_SURVEY_RELEASE_FORMATS": "TGZ;DEB", "DEVICE_SURVEY_GTEST_SOURCE": "/usr/src/googletest"}},
  {"name": "release-x86_64", "inherits": "release", "toolchainFile": "${sourceDir}/cmake/toolchains/x86_64-linux-gnu.cmake",
   "cacheVariables": {"DEVICE_SURVEY_RUNTIME_TREE": "11-static", "DEVICE_SURVEY_GLIBC_BASELINE": "2.17"}},
  {"name": "release-riscv64", "inherits": "release", "toolchainFile": "${sourceDir}/cmake/toolchains/riscv64-linux-gnu.cmake",
   "cacheVariables": {"DEVICE_SURVEY_RUNTIME_TREE": "12-aarch64", "DEVICE_SURVEY_GLIBC_BASELINE": "2.27"}},
  {"name": "release-windows-x86_64", "inherits": "release",
   "toolchainFile": "${sourceDir}/cmake/toolchains/x86_64-windows-gnu.cmake",
   "cacheVariables": {"DEVICE_SURVEY_RUNTIME_TREE": "11-windows", "DEVICE_SURVEY_RELEASE_FORMATS": "ZIP;WHL",
                      "DEVICE_SURVEY_GTEST_SOURCE": null}}
]}
JSON
model=$work/release/model
nl=$'\n'
cases=(
  "promise file_names.TGZ version=1.0.0 arch=x86_64|0|device-survey-1.0.0-x86_64.tar.gz"
  "promise architectures.*.deb|0|amd64${nl}arm64${nl}riscv64"
  "promise architectures.?|0|x86_64${nl}aarch64${nl}riscv64"
  "promise wheel.linux_platforms.0 glibc_major=2 glibc_minor=17 arch=aarch64|0|manylinux_2_17_aarch64"
  "promise file_names.TGZ version=1.0.0|2|"
  "promise file_names.NONE|2|"
  "promise architectures|2|"
  "promise wheel.linux_platforms.5|2|"
  "version|0|2.3.4"
  "targets|0|release-x86_64${nl}release-riscv64${nl}release-windows-x86_64"
  "targets name arch baseline formats build|0|release-x86_64 x86_64 2.17 TGZ;DEB build/release-x86_64${nl}release-riscv64 riscv64 2.27 TGZ;DEB build/release-riscv64${nl}release-windows-x86_64 x86_64  ZIP;WHL build/release-windows-x86_64"
  "target riscv64 runtime_role|0|cudart-12.9-aarch64"
  "target release-windows-x86_64 windows|0|true"
  "target aarch64 build|2|"
  "target riscv64 deb|0|riscv64"
  "targets name oci windows|0|release-x86_64 amd64 false${nl}release-riscv64 riscv64 false${nl}release-windows-x86_64 amd64 true"
  "target release-riscv64 loader|0|ld-linux-riscv64-lp64d.so.1"
  "target riscv64 nothing|2|"
  "files release-riscv64|0|TGZ device-survey-2.3.4-riscv64.tar.gz${nl}DEB device-survey_2.3.4_riscv64.deb"
  "files release-aarch64|2|"
  "target x86_64 ceiling|2|"
  "member device-survey|0|bin/device-survey"
  "member device-survey.1.gz|0|share/man/man1/device-survey.1.gz"
  "member copyright|0|share/doc/device-survey/copyright"
  "member NEWS|2|"
  "member man1|2|"
  "runtime-tree 11-windows roles|0|cudart-11.8-x86_64${nl}nvcc-11.8-x86_64${nl}cudart-11.8-windows"
  "runtime-tree 11-static release|0|11.8"
  "runtime-tree 13 roles|2|"
  "no-such-command|2|"
)
run_cases() {
  local case args rest want_status want_out status out
  for case in "$@"; do
    args=${case%%|*} rest=${case#*|}
    want_status=${rest%%|*} want_out=${rest#*|}
    status=0
    # shellcheck disable=SC2086 # the arguments are words, none with a space
    out=$(set -f; python3 "$model" $args 2>/dev/null) || status=$?
    [ "$status" = "$want_status" ] || fail "model $args: status $status, not $want_status"
    [ "$out" = "$want_out" ] || fail "model $args: printed '$out', not '$want_out'"
  done
}
run_cases "${cases[@]}"

# The .buildinfo, written by its one writer and read by its one reader:
# the records' lines sorted and once each, the toolchain as its c++ says.
printf 'zig zig.whl 0.17.1 pypi %s\nlibc6-amd64 libc6.deb 2.36-9 debian %s\n' "$(printf 'a%.0s' {1..64})" \
  "$(printf 'b%.0s' {1..64})" >"$work/inputs.a"
printf 'libc6-amd64 libc6.deb 2.36-9 debian %s\n' "$(printf 'b%.0s' {1..64})" >"$work/inputs.b"
printf '#!/bin/sh\necho "clang version 20.1.2 (https://example.invalid/llvm 1234)"\n' >"$work/c++"
chmod +x "$work/c++"
commit=0123456789abcdef0123456789abcdef01234567
python3 "$model" write-buildinfo "$work/info" --commit "$commit" --tree clean --epoch 1700000000 \
  --zig 0.17.1 --cxx "$work/c++" --skipped "release/container: no podman" "$work/inputs.a" "$work/inputs.b"
want="Format: device-survey-buildinfo 1
Source: device-survey
Version: 2.3.4
Commit: $commit
Tree: clean
Source-Date-Epoch: 1700000000
Toolchain: zig 0.17.1 (clang version 20.1.2)
Inputs (role, file, version, origin, sha256):
 libc6-amd64 libc6.deb 2.36-9 debian $(printf 'b%.0s' {1..64})
 zig zig.whl 0.17.1 pypi $(printf 'a%.0s' {1..64})
Host-Tools:"
[ "$(sed -n '1,/^Host-Tools:$/p' "$work/info")" = "$want" ] || fail "the .buildinfo's head is not as written:$nl$(cat "$work/info")"
[ "$(sed -n '/^Skipped-Checks:$/,$p' "$work/info")" = "Skipped-Checks:$nl release/container: no podman" ] ||
  fail "the .buildinfo's skipped checks are not as given:$nl$(cat "$work/info")"
# The host's tools, a foreign Linux target's strip each (this test runs on
# x86-64, as the release does): aarch64 has names in the promises but no
# target here.
tools=$(sed -n '/^Host-Tools:$/,/^Skipped-Checks:$/p' "$work/info" | sed -n 's/^ \([a-z0-9_-]*\): .*/\1/p' | paste -s -d ' ')
[ "$(uname -m)" != x86_64 ] ||
  [ "$tools" = "cmake strip riscv64-linux-gnu-strip dpkg-deb rpmbuild python3" ] ||
  fail "the .buildinfo names the host tools '$tools'"
run_cases "buildinfo $work/info commit|0|$commit" "buildinfo $work/info epoch|0|1700000000" \
  "buildinfo $work/info inputs|0|libc6-amd64 libc6.deb 2.36-9 debian $(printf 'b%.0s' {1..64})${nl}zig zig.whl 0.17.1 pypi $(printf 'a%.0s' {1..64})" \
  "buildinfo $work/info tree|2|"
# A .buildinfo whose fields are not the writer's gives no value, and a
# c++ that names no clang writes none.
printf 'Commit: not-a-commit\nSource-Date-Epoch: soon\n' >"$work/bad"
run_cases "buildinfo $work/bad commit|2|" "buildinfo $work/bad epoch|2|" "buildinfo $work/bad inputs|2|"
printf '#!/bin/sh\necho "gcc 12"\n' >"$work/c++"
status=0
python3 "$model" write-buildinfo "$work/none" --commit "$commit" --tree clean --epoch 1 --zig 0.17.1 \
  --cxx "$work/c++" 2>/dev/null || status=$?
[ "$status" = 2 ] && [ ! -e "$work/none" ] || fail "a toolchain that names no clang wrote a .buildinfo (status $status)"

# A checkout whose version or presets the model cannot read stops it.
echo 'project(device-survey LANGUAGES CXX)' >"$work/CMakeLists.txt"
sed -i 's/x86_64-linux-gnu.cmake/sparc-linux-gnu.cmake/' "$work/CMakePresets.json"
run_cases "version|2|" "targets|2|"
echo "model: ${#cases[@]} cases; a .buildinfo written and read back; a broken .buildinfo, toolchain and checkout refused"
