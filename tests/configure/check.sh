#!/usr/bin/env bash
# What the configure decides about the CUDA runtime it is given:
#   check.sh CASE SOURCE_DIR SCRATCH_DIR [TREES_DIR]
# CASE is one of
#   no-toolkit      no toolkit found: the 12.9 runtime from its wheels
#                   (from the download cache, checked against their pins),
#                   linked statically, said in one line; where they cannot
#                   be had, the configure stops naming both ways on
#   offline         offline (DEVICE_SURVEY_OFFLINE or
#                   FETCHCONTENT_FULLY_DISCONNECTED) with no runtime: the
#                   configure stops, naming what gives one, with nothing
#                   downloaded; a runtime tree from the download cache
#   multiarch       a distribution's runtime: headers in /usr/include, its
#                   libraries in the multiarch folder /usr/lib/TRIPLET
#   static-11       the 11.8 static archive, which tells no release without
#                   a driver: its release read from its entry points
#   mismatch        a 12.9 header with the 11.8 shared library, and with
#                   the 11.8 static archive: the configure stops, naming
#                   the records' difference
#   reconfigure     a build folder configured on the 12.9 tree and then
#                   on the 11.8 tree (shared library only) takes 11.8's
#                   library, not the static one its cache found first
#   foreign-folder  tools/runtime-tree.sh refuses to replace a folder it
#                   did not make, and leaves it as it was
#   user-flags      a distribution's own -Wp,-D_FORTIFY_SOURCE=3 builds
#                   with warnings as errors (the build adds no second level)
#   bad-settings    a homepage or maintainer that would be code in a
#                   package's files (rpmbuild's %, Python's quotes) stops
#                   the configure, naming the setting
#   no-gtest        no GoogleTest: a configure for the tests (make test)
#                   stops with one line naming the package to install, a
#                   configure for the program alone (make run) goes on
# A case assembles the runtime trees it needs (tools/runtime-tree.sh) from
# the download cache alone; one whose files are not there is skipped. The
# cases that only read their trees share TREES_DIR's (the build's, which
# its configure assembled): a tree is made there once, under a lock, and
# kept while its stamp names the same files. foreign-folder, which changes
# its tree, has its own.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
[ $# -eq 3 ] || [ $# -eq 4 ] || { echo "usage: $0 CASE SOURCE_DIR SCRATCH_DIR [TREES_DIR]" >&2; exit 2; }
case=$1 source=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
trees=$scratch/trees
[ $# -eq 3 ] || [ "$case" = foreign-folder ] || trees=$4

needs_tree() {
  local tree
  # The trees come from wheels and .debs that Python unpacks.
  needs python3 flock
  mkdir -p "$trees"
  for tree; do
    ( flock 9 && FETCH_OFFLINE=1 "$source/tools/runtime-tree.sh" "$tree" "$trees/$tree" ) 9>"$trees/.$tree.lock" >"$scratch/tree.log" 2>&1 ||
      skip "the download cache lacks the files of runtime tree $tree (tools/runtime-tree.sh $tree DIR fetches them): $(tail -n 1 "$scratch/tree.log")"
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
  needs_tree 12
  FETCH_OFFLINE=1 DEVICE_SURVEY_CACHE=$scratch/empty-cache configure -DCMAKE_DISABLE_FIND_PACKAGE_CUDAToolkit=ON
  [ "$status" -ne 0 ] || fail "the configure went on without a runtime"
  expect_in_log "no CUDA toolkit found, and the CUDA runtime 12.9 could not be downloaded"
  expect_in_log "(-DCUDAToolkit_ROOT=DIR, or nvcc on PATH)"
  expect_in_log "(-DDEVICE_SURVEY_RUNTIME=standin)"
  FETCH_OFFLINE=1 configure -DCMAKE_DISABLE_FIND_PACKAGE_CUDAToolkit=ON
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure failed"; }
  expect_in_log "device-survey: no CUDA toolkit found; building with the CUDA runtime 12.9 from its official wheels"
  expect_in_log "device-survey: CUDA runtime 12.9 (static): starts with drivers 12.0 and later (R525 and later)"
  ;;
offline)
  # Offline, with no runtime: stopped, naming what gives one, with nothing
  # downloaded; a runtime tree comes from the download cache alone.
  for setting in FETCHCONTENT_FULLY_DISCONNECTED=ON DEVICE_SURVEY_OFFLINE=ON; do
    DEVICE_SURVEY_CACHE=$scratch/empty-cache configure -DCMAKE_DISABLE_FIND_PACKAGE_CUDAToolkit=ON "-D$setting"
    [ "$status" -ne 0 ] || fail "the configure with $setting went on without a runtime"
    expect_in_log "this build is offline"
    expect_in_log "apt install nvidia-cuda-dev, then -DCUDAToolkit_ROOT=/usr -DDEVICE_SURVEY_RUNTIME=shared"
    expect_in_log "(-DDEVICE_SURVEY_RUNTIME=standin)"
    DEVICE_SURVEY_CACHE=$scratch/empty-cache configure "-D$setting" -DDEVICE_SURVEY_RUNTIME_TREE=12
    [ "$status" -ne 0 ] || fail "the configure with $setting assembled a tree with an empty download cache"
    expect_in_log "is not in the cache"
    downloaded=$(find "$scratch/empty-cache" -type f 2>/dev/null || true)
    [ -z "$downloaded" ] || fail "the configure with $setting downloaded: $downloaded"
  done
  ;;
multiarch)
  # A distribution's runtime: headers in /usr/include, libraries in the
  # multiarch folder /usr/lib/TRIPLET (Debian's nvidia-cuda-dev).
  needs_tree 11
  triplet=$(g++ -print-multiarch 2>/dev/null || true)
  [ -n "$triplet" ] || skip "this compiler has no multiarch folder"
  mkdir -p "$scratch/usr/lib/$triplet"
  cp -R "$trees/11/include" "$scratch/usr/"
  cp -P "$trees/11/lib"/libcudart.so* "$scratch/usr/lib/$triplet/"
  configure -DCUDAToolkit_ROOT="$scratch/usr" -DDEVICE_SURVEY_RUNTIME=shared
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure on a multiarch /usr failed"; }
  expect_in_log "device-survey: CUDA runtime 11.8 (header CUDART_VERSION 11080, library 11.x, from its file name): $scratch/usr/lib/$triplet/libcudart.so"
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
reconfigure)
  needs_tree 11 12
  configure -DCUDAToolkit_ROOT="$trees/12"
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure on the 12.9 tree failed"; }
  expect_in_log "device-survey: CUDA runtime 12.9 (static)"
  status=0
  cmake -S "$source" -B "$scratch/build" -DCUDAToolkit_ROOT="$trees/11" >"$scratch/log" 2>&1 || status=$?
  log=$(tr -s ' \n' '  ' <"$scratch/log")
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the reconfigure on the 11.8 tree failed"; }
  expect_in_log "device-survey: CUDA runtime 11.8 (shared)"
  ;;
foreign-folder)
  needs_tree 11
  mkdir -p "$scratch/yours"
  echo "a file of the user's" >"$scratch/yours/notes"
  status=0
  out=$(FETCH_OFFLINE=1 "$source/tools/runtime-tree.sh" 11 "$scratch/yours" 2>&1) || status=$?
  [ "$status" -ne 0 ] || fail "runtime-tree.sh replaced a folder it did not make"
  case "$out" in *"is not a tree this script made"*) ;; *) fail "the refusal does not say why: $out" ;; esac
  [ "$(cat "$scratch/yours/notes")" = "a file of the user's" ] && [ "$(ls "$scratch/yours")" = notes ] ||
    fail "runtime-tree.sh changed the folder it refused"
  # Its own tree, made again over an older stamp, is replaced.
  echo "11 an older file" >"$trees/11/.sources"
  FETCH_OFFLINE=1 "$source/tools/runtime-tree.sh" 11 "$trees/11" >/dev/null || fail "runtime-tree.sh did not remake its own tree"
  [ -f "$trees/11/include/cuda_runtime_api.h" ] || fail "the remade tree has no header"
  ;;
user-flags)
  configure -DDEVICE_SURVEY_RUNTIME=standin -DDEVICE_SURVEY_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
            "-DCMAKE_CXX_FLAGS=-O2 -Wp,-D_FORTIFY_SOURCE=3"
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure failed"; }
  cmake --build "$scratch/build" --target device-survey >"$scratch/log" 2>&1 ||
    { cat "$scratch/log"; fail "the build with the distribution's _FORTIFY_SOURCE failed"; }
  ;;
bad-settings)
  # setting=value | what the refusal names
  cases=(
    "DEVICE_SURVEY_HOMEPAGE=https://example.org/%{lua:os.exit(1)}|DEVICE_SURVEY_HOMEPAGE must be a plain"
    "DEVICE_SURVEY_HOMEPAGE=https://example.org/' + __import__('os').system('id') + '|DEVICE_SURVEY_HOMEPAGE must be a plain"
    "DEVICE_SURVEY_HOMEPAGE=file:///etc/passwd|DEVICE_SURVEY_HOMEPAGE must be a plain"
    "DEVICE_SURVEY_REPOSITORY=https://example.org/%{lua:os.exit(1)}|DEVICE_SURVEY_REPOSITORY must be a plain"
    "DEVICE_SURVEY_MAINTAINER=A %{_sourcedir} <a@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
    "DEVICE_SURVEY_MAINTAINER=no address|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
    "DEVICE_SURVEY_MAINTAINER=HPC Team, Site <hpc@example.org>|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
    "DEVICE_SURVEY_MAINTAINER=$(printf 'Jos\xe9 <jose@example.org>')|DEVICE_SURVEY_MAINTAINER must be NAME <EMAIL>"
    "DEVICE_SURVEY_UPLOADERS=Ann <ann@example.org>, Bo|DEVICE_SURVEY_UPLOADERS must be NAME <EMAIL>"
    "DEVICE_SURVEY_UPLOADERS=Ann <ann@example.org>;Bo <bo@example.org>|DEVICE_SURVEY_UPLOADERS must be NAME <EMAIL>"
    "DEVICE_SURVEY_BUGS=https://example.org/\$(id)|DEVICE_SURVEY_BUGS must be a plain"
  )
  for entry in "${cases[@]}"; do
    setting=${entry%%|*} expected=${entry#*|}
    configure -DDEVICE_SURVEY_RUNTIME=standin "-D$setting"
    [ "$status" -ne 0 ] || fail "the configure took $setting"
    expect_in_log "$expected"
  done
  configure -DDEVICE_SURVEY_RUNTIME=standin "-DDEVICE_SURVEY_HOMEPAGE=https://gpu.example.org:8443/tools/device-survey/" \
            "-DDEVICE_SURVEY_MAINTAINER=José Müller of Site.example <hpc-team+survey@example.org>" \
            "-DDEVICE_SURVEY_UPLOADERS=Zoë Li <zoe@example.org>, Ann <ann@example.org>"
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "a plain homepage, a maintainer named in UTF-8 and two uploaders were refused"; }
  ;;
no-gtest)
  gtest_line="device-survey: the tests need GoogleTest: Debian/Ubuntu: apt install libgtest-dev; RHEL/Fedora: dnf install gtest-devel"
  configure -DDEVICE_SURVEY_RUNTIME=standin -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
            -DDEVICE_SURVEY_REQUIRE_GTEST=ON
  [ "$status" -ne 0 ] || fail "the configure for the tests went on without GoogleTest"
  grep -q -x -F "$gtest_line" "$scratch/log" || { cat "$scratch/log"; fail "no line: $gtest_line"; }
  configure -DDEVICE_SURVEY_RUNTIME=standin -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
            -DDEVICE_SURVEY_REQUIRE_GTEST=OFF
  [ "$status" -eq 0 ] || { cat "$scratch/log"; fail "the configure for the program alone needed GoogleTest"; }
  ;;
*) echo "unknown case $case" >&2; exit 2 ;;
esac
echo "configure $case: as expected"
