#!/usr/bin/env bash
# make release: the release files of every target, checked, in dist/:
#
#   release/release.sh            (ALLOW_SKIPPED=1, ALLOW_DIRTY=1)
#   release/release.sh --from STEP  (make release FROM=STEP)
#   release/release.sh --rebuild  (release/rebuild-and-compare.sh runs it)
#
# release/README.md gives the steps, in the order they run below, and what
# --rebuild leaves out. A release that stops keeps the files it has made
# (build/release.stopped); --from STEP goes on from there, at STEP
# (targets, each maker's step, buildinfo, check: the --from usage lists
# them), with the same commit and tree, making STEP and every later step
# again. ALLOW_SKIPPED=1 releases with checks that could not
# run, ALLOW_DIRTY=1 a tree with changes not committed; the .buildinfo
# records both. The files are the same bytes wherever and whenever they
# are made from the same commit and the same state of the archives: their
# times are the commit's, and the umask, time zone and locale of the
# packer are fixed. A rebuild's files go to rebuild/, never dist/, and its
# .buildinfo says so in its last line, "Rebuild: ...".
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
say() { echo "make release: $*" >&2; }
rebuild= from=
while [ $# -gt 0 ]; do
  case $1 in
    --rebuild) rebuild=1 ;;
    --from)
      from=${2:-}
      shift ;;
    *) say "usage: release/release.sh [--rebuild | --from STEP]"; exit 2 ;;
  esac
  shift
done
[ -z "$rebuild" ] || [ -z "$from" ] || { say "a rebuild makes every step"; exit 2; }
# STEP: whether this run makes it (every step, or STEP and those after --from's).
makes_step() {
  local s
  [ -n "$from" ] || return 0
  for s in "${steps[@]}"; do
    [ "$s" != "$from" ] || return 0
    [ "$s" != "$1" ] || return 1
  done
}

# Every missing package in one line; without the checks' own tools the
# release goes on unchecked only by consent.
if ! tools/preflight.sh --as "make release" build test release test-tools checks; then
  tools/preflight.sh build test release >/dev/null 2>&1 && [ -n "${ALLOW_SKIPPED:-}" ] || exit 1
  say "ALLOW_SKIPPED=1: going on; the checks that need them are skipped, and recorded"
fi
# The steps: the targets' builds, then each maker of the release's own
# files in its phase (release/make.py steps), the .buildinfo after the
# first phase, SHA256SUMS after the second, and the check of them all.
declare -A phase_of takes_of
in_files=() in_lists=() in_signs=()
while read -r phase maker takes; do
  phase_of[$maker]=$phase takes_of[$maker]=$takes
  case $phase in
    files) in_files+=("$maker") ;;
    lists) in_lists+=("$maker") ;;
    signs) in_signs+=("$maker") ;;
    *) say "release/make.py steps: $maker's phase is $phase, which make release does not run"; exit 1 ;;
  esac
done < <(python3 release/make.py steps)
[ ${#phase_of[@]} -gt 0 ] || { say "release/make.py steps names no maker's step"; exit 1; }
steps=(targets "${in_files[@]}" buildinfo "${in_lists[@]}" "${in_signs[@]}" check)
[ -z "$from" ] || [[ " ${steps[*]} " == *" $from "* ]] || { say "--from takes one of: ${steps[*]}"; exit 2; }
git rev-parse --verify -q HEAD >/dev/null || { say "needs the git history, for the commit and its time"; exit 1; }
commit=$(git rev-parse HEAD)
tree=clean
if [ -n "$(git status --porcelain)" ]; then
  if [ -z "${ALLOW_DIRTY:-}" ]; then
    say "the working tree has changes not committed (git status); commit them, or ALLOW_DIRTY=1 to release it as it is"
    exit 1
  fi
  tree="dirty (ALLOW_DIRTY=1)"
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
umask 022
# What the release is, as the model reads it (release/model): its version,
# its targets, and the build folder of the Linux one this machine runs,
# whose test driver and unpacked toolchain the later steps use.
model() { python3 release/model "$@"; }
version=$(model version)
targets=$(model targets)
native=$(model target native build)

# The files are made in a stage of this run's own; a release that stops
# keeps it, as build/release.stopped, for --from, and a new release drops
# the one kept before. The stage knows its commit and tree.
mkdir -p build
stopped=build/release.stopped
state="$commit $tree"
# A stage is a folder build/release.XXXXXX of this checkout's, never
# another path a link could name.
own_stage() { case $1 in "$repo"/build/release.??????) [ -d "$1" ] && [ ! -L "$1" ] ;; *) return 1 ;; esac; }
if [ -n "$from" ]; then
  stage=$(readlink -f "$stopped" 2>/dev/null) && own_stage "$stage" && [ -d "$stage/files" ] ||
    { say "no stopped release to go on from ($stopped): make release"; exit 1; }
  [ "$(cat "$stage/state")" = "$state" ] ||
    { say "the stopped release is of $(cat "$stage/state"), this checkout of $state: make release"; exit 1; }
  rm -f "$stopped"
else
  if [ -L "$stopped" ]; then
    old=$(readlink -f "$stopped" || true)
    if own_stage "$old"; then rm -rf "$old"; fi
    rm -f "$stopped"
  fi
  stage=$(mktemp -d "$repo/build/release.XXXXXX")
  mkdir "$stage/files"
  printf '%s\n' "$state" >"$stage/state"
fi
step=${from:-targets}
detour=
# Where the checkout's path has a space, the builds' packers that take no
# such path reach their folders through links in DEVICE_SURVEY_DETOUR, a
# folder of this run's own with none, removed at its end.
case $repo in
  *' '*)
    DEVICE_SURVEY_DETOUR=$(mktemp -d /tmp/device-survey-detour.XXXXXX)
    export DEVICE_SURVEY_DETOUR
    detour=$DEVICE_SURVEY_DETOUR ;;
esac
finish() {
  local status=$?
  [ -z "$detour" ] || rm -rf "$detour"
  if [ "$status" -ne 0 ] && [ -z "$rebuild" ] && [ -d "$stage" ]; then
    ln -sfn "${stage##*/}" "$stopped"
    say "stopped at the step $step; what was made is kept ($stopped): release/release.sh --from $step goes on"
  else
    rm -rf "$stage"
  fi
}
trap finish EXIT
trap 'exit 143' TERM INT HUP
# The inputs each build used, and make release's own (the glibc it packs,
# the checks' tools): the .buildinfo lists them all, the SBOM each file's.
export DEVICE_SURVEY_INPUTS_RECORD=$stage/inputs.release
# The checks read the files with the pinned readers on every machine, and
# so record them among the inputs; never with a module the machine has.
export DEVICE_SURVEY_READERS=pinned
[ -n "$from" ] || : >"$DEVICE_SURVEY_INPUTS_RECORD"
# Each step's skipped checks, kept with its files: STEP LINE records one.
skip() { printf '%s\n' "$2" >>"$stage/skipped.$1"; }
skipped_so_far() {
  local s
  skipped=()
  for s in "${steps[@]}"; do
    [ ! -f "$stage/skipped.$s" ] || mapfile -t -O "${#skipped[@]}" skipped <"$stage/skipped.$s"
  done
}
# What each step makes: a step made again, with all those after it, starts
# from none of it.
remove_made_by() {
  local name
  case $1 in
    targets) find "$stage/files" -mindepth 1 -maxdepth 1 -exec rm -rf {} + ;;
    buildinfo) rm -f "$buildinfo" ;;
    check) ;;
    *)
      while IFS= read -r name; do rm -rf "${stage:?}/files/$name"; done < <(python3 release/make.py made-by "$1")
      [ "${phase_of[$1]}" != lists ] || rm -f "$stage/files/SHA256SUMS" ;;
  esac
}
# STEP: this run is at STEP, its skips recorded anew.
start_step() {
  step=$1
  rm -f "$stage/skipped.$1"
}
# The release's own file names, as promised.
promise() { model promise "$@"; }
buildinfo=$stage/files/$(promise file_names.buildinfo version="$version")
# The makers of the release's own files (release/make.py; the targets'
# files are CPack's, and its hooks'), each writing into the stage.
maker() { python3 release/make.py "$1" --out "$stage/files" "${@:2}"; }
# The glibc the release packs first: an archive that has moved on, or a file that
# does not match its signed lists, is known before anything is built.
roles=$(model targets oci windows | awk '$2 == "false" { print "libc6-" $1 }')
mapfile -t libc6 < <(tools/fetch.sh $roles)
[ "${#libc6[@]}" -eq "$(wc -w <<<"$roles")" ] || { say "cannot fetch the glibc the release packs (tools/fetch.sh $(echo $roles))"; exit 1; }
libc6_inputs=() i=0
for role in $roles; do
  libc6_inputs+=(--input "$role=${libc6[$i]}")
  i=$((i + 1))
done

# A check of a format as a site uses it (installs it, runs its program):
# status 77 is a skip, recorded. A rebuild runs none.
check_in_use() {
  local name=$1 status=0 out
  shift
  [ -z "$rebuild" ] || return 0
  out=$("$@" 2>&1) || status=$?
  printf '%s\n' "$out"
  case $status in
    0) ;;
    77) skip "$step" "release/$name: $(sed -n 's/^SKIP: //p' <<<"$out" | head -n 1)" ;;
    *) say "the check $name failed"; exit 1 ;;
  esac
}

# Going on from a step, what it and every later step made is made again.
if [ -n "$from" ]; then
  for s in "${steps[@]}"; do ! makes_step "$s" || remove_made_by "$s"; done
fi

if makes_step targets; then
start_step targets
for target in $targets; do
  folder=$(model target "$target" build)
  rm -rf "$folder/packages" "$folder/junit.xml"
  : >"$stage/inputs.$target"
  if [ -n "$rebuild" ]; then
    # The workflow's steps but its suite, whose programs are not built
    # either (BUILD_TESTING=OFF): the comparison shows that the release's
    # files do not depend on them.
    # With DEVICE_SURVEY_ZIG_CACHE_FROM (the release's build root), the
    # release's unpacked toolchain and its compile cache: zig's cache is
    # only of use to the very zig that filled it.
    started=$SECONDS toolchain=()
    [ -z "${DEVICE_SURVEY_ZIG_CACHE_FROM:-}" ] ||
      toolchain=("-DDEVICE_SURVEY_TOOLCHAIN_DIR:PATH=$DEVICE_SURVEY_ZIG_CACHE_FROM/$target/toolchain")
    DEVICE_SURVEY_INPUTS_RECORD=$stage/inputs.$target cmake --preset "$target" -DBUILD_TESTING=OFF "${toolchain[@]}" >/dev/null
    cmake --build --preset "$target" >/dev/null
    cpack --preset "$target" >/dev/null
    say "$target configured, built and packed again in $((SECONDS - started)) s"
  else
    DEVICE_SURVEY_INPUTS_RECORD=$stage/inputs.$target cmake --workflow --preset "$target"
    [ -f "$folder/junit.xml" ] || { say "$target's suite left no record of its tests ($folder/junit.xml)"; exit 1; }
    # The tests of its suite that did not run (disabled tests are not
    # checks of this build: they cannot apply to it).
    while IFS= read -r line; do skip targets "$line"; done < <(tests/skipped-tests.py --prefix "$target" "$folder/junit.xml")
  fi
  find "$folder/packages" -maxdepth 1 -type f -exec cp {} "$stage/files/" \;
done
fi

homepage=$(sed -n 's/^DEVICE_SURVEY_HOMEPAGE:STRING=//p' "$native/CMakeCache.txt")
# MAKER: its step, given what it takes, then its checks as sites use its
# files.
make_step() {
  local take args=() name check
  start_step "$1"
  for take in ${takes_of[$1]//,/ }; do
    case $take in
      homepage) args+=(--homepage "$homepage") ;;
      commit) args+=(--commit "$commit") ;;
      glibc) args+=("${libc6_inputs[@]}") ;;
      records)
        args+=(--input "release=$stage/inputs.release")
        for target in $targets; do args+=(--input "$target=$stage/inputs.$target"); done ;;
      -) ;;
      *) say "release/make.py steps: $1 takes $take, which make release does not give"; exit 1 ;;
    esac
  done
  maker "$1" "${args[@]}"
  while IFS=$'\t' read -r -a check; do
    check_in_use "${check[@]}"
  done < <(python3 release/make.py uses "$1" --out "$stage/files" --driver "$native/tests/driver/libcuda.so.1" \
             --scratch build/dist-checks)
}
# MAKER...: each step of a phase that this run makes.
make_phase() {
  local maker
  for maker; do ! makes_step "$maker" || make_step "$maker"; done
}
make_phase "${in_files[@]}"

# Checks that did not run stop the release before its .buildinfo, from
# which it goes on once they have run, or with ALLOW_SKIPPED=1.
step=buildinfo
skipped_so_far
if [ "${#skipped[@]}" -gt 0 ] && [ -z "${ALLOW_SKIPPED:-}" ]; then
  say "checks did not run, so nothing is released (ALLOW_SKIPPED=1 releases without them, recorded):"
  printf '  %s\n' "${skipped[@]}" >&2
  exit 1
fi

# The release toolchain, as the native build unpacked it.
zig_version=$(sed -n 's/^DEVICE_SURVEY_ZIG_USED:INTERNAL=//p' "$native/CMakeCache.txt")
zig_home=$(sed -n 's/^DEVICE_SURVEY_ZIG_HOME:INTERNAL=//p' "$native/CMakeCache.txt")
[ -n "$zig_version" ] && [ -x "$zig_home/bin/c++" ] ||
  { say "the native build ($native) names no release toolchain that is there (zig ${zig_version:-?} in ${zig_home:-?})"; exit 1; }
# The .buildinfo (release/model/buildinfo.py writes it and says its lines).
if makes_step buildinfo; then
  start_step buildinfo
  buildinfo_args=(--commit "$commit" --tree "$tree" --epoch "$SOURCE_DATE_EPOCH" --zig "$zig_version"
                  --cxx "$zig_home/bin/c++")
  for line in "${skipped[@]}"; do buildinfo_args+=("--skipped=$line"); done
  [ -z "$rebuild" ] || buildinfo_args+=(--rebuild)
  model write-buildinfo "$buildinfo" "${buildinfo_args[@]}" "$stage"/inputs.*
fi
make_phase "${in_lists[@]}"
# Every file but itself, listed after the lists of them are made; the
# folders (a channel, the repositories) list their own.
if [ ${#in_lists[@]} -gt 0 ] && makes_step "${in_lists[0]}"; then
  (cd "$stage/files" && sha256sum $(find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' | LC_ALL=C sort) >SHA256SUMS)
fi
# Signatures where a key is given, and whatever else signs or publishes
# the listed files, each with its own check.
make_phase "${in_signs[@]}"
# Every file against every promise, as a site would check what it took in.
start_step check
release/check-release.py "$stage/files" || { say "the files break the promises above; dist/ is left as it was"; exit 1; }
skipped_so_far

if [ -n "$rebuild" ]; then
  rm -rf rebuild
  mv "$stage/files" rebuild
  say "rebuilt in rebuild/, for comparison: not a release"
  exit 0
fi
rm -rf dist.old
[ ! -e dist ] || mv dist dist.old
mv "$stage/files" dist
rm -rf dist.old
cat dist/SHA256SUMS
if [ "${#skipped[@]}" -gt 0 ]; then
  say "released with checks that did not run (ALLOW_SKIPPED=1), as dist/device-survey-$version.buildinfo records:"
  printf '  %s\n' "${skipped[@]}" >&2
fi
