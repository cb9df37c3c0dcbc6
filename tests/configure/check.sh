#!/usr/bin/env bash
# What the configure decides about the CUDA runtime it is given:
#   check.sh CASE SOURCE_DIR TREES_DIR SCRATCH_DIR
# CASE is one of
#   no-toolkit      no toolkit found: the stand-in runtime, said in one line
#   static-11       the 11.8 static archive, which tells no release without
#                   a driver: its release read from its entry points
#   mismatch        a 12.9 header with the 11.8 shared library, and with
#                   the 11.8 static archive: the configure stops, naming
#                   the records' difference
# A case whose runtime trees (tools/runtime-tree.sh) are not in TREES_DIR
# is skipped.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
[ $# -eq 4 ] || { echo "usage: $0 CASE SOURCE_DIR TREES_DIR SCRATCH_DIR" >&2; exit 2; }
case=$1 source=$2 trees=$3 scratch=$4
rm -rf "$scratch"
mkdir -p "$scratch"

needs_tree() {
  local tree
  for tree; do
    [ -f "$trees/$tree/.sources" ] ||
      skip "no runtime tree $trees/$tree (tools/runtime-tree.sh $tree $trees/$tree)"
  done
}

# Configures SOURCE into SCRATCH/build with ARGS; the log, with CMake's
# wrapping of long messages undone, is in $log, and the status in $status.
configure() {
  status=0
  rm -rf "$scratch/build"
  cmake -S "$source" -B "$scratch/build" -DBUILD_TESTING=OFF "$@" >"$scratch/log" 2>&1 || status=$?
  log=$(tr -s ' \n' '  ' <"$scratch/log")
}

expect_in_log() {
  case "$log" in *"$1"*) ;; *) cat "$scratch/log"; fail "the configure did not say: $1" ;; esac
}

case "$case" in
no-toolkit)
  configure -DCMAKE_DISABLE_FIND_PACKAGE_CUDAToolkit=ON
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure failed"; }
  expect_in_log "device-survey: no CUDA toolkit found; building the stand-in runtime, which reports no device"
  ;;
static-11)
  needs_tree 11-static
  configure -DCUDAToolkit_ROOT="$trees/11-static"
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure failed"; }
  expect_in_log "device-survey: CUDA runtime 11.8 (header CUDART_VERSION 11080, library 11.x, from the entry points it defines)"
  ;;
mismatch)
  needs_tree 12 11 11-static
  for lib in 11 11-static; do
    rm -rf "$scratch/mixed"
    mkdir -p "$scratch/mixed"
    cp -R "$trees/12/include" "$trees/$lib/lib" "$scratch/mixed/"
    configure -DCUDAToolkit_ROOT="$scratch/mixed"
    [ "$status" -ne 0 ] || fail "a 12.9 header with the $lib library configured"
    expect_in_log "is release 12.9 (CUDART_VERSION 12090), but the library"
    expect_in_log "their device property records differ"
    echo "a 12.9 header with the $lib library stops the configure"
  done
  ;;
*) echo "unknown case $case" >&2; exit 2 ;;
esac
echo "configure $case: as expected"
