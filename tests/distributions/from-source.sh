#!/usr/bin/env bash
# The project built from source in a clean root of a Debian suite, in one
# of the places its users build it:
#   from-source.sh SUITE_FILE SCRATCH [PLACE_FILE]
# SUITE_FILE (tests/distributions/SUITE) names the suite and what it
# brings; PLACE_FILE (tests/distributions/places/NAME, default
# from-source) who builds there, how the root is entered, whether the
# network is cut, which download cache, and which of the README's commands
# run. The root (mmdebstrap's buildd variant, with the packages the README
# names and the suite's tools) is held to the suite file: its g++, clang
# and CMake releases, and its CUDA runtime package's. It is a folder, never
# a mount point, entered by chroot. Then, in the checkout: the README's
# `make run` (no key: standard input from /dev/null), and `make test` with
# the suite's g++ and again, in a fresh build folder, with its clang (in
# the suites DEVICE_SURVEY_CLANG_SUITES names, where it is set); every
# test passes or is skipped naming why; or `make release`, its files kept. Each suite's lines begin with its
# name. Needs root, mmdebstrap and the Debian archive; skipped without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 SUITE_FILE SCRATCH [PLACE_FILE]" >&2; exit 2; }
suite_file=$(realpath "$1") scratch=$2 place_file=$(realpath "${3:-$here/places/from-source}")
source=$(cd "$here/../.." && pwd)
. "$here/suite.sh"
# The place's NAME=VALUE.
place() { sed -n "s/^$1=//p" "$place_file" | head -n 1; }
place=$(basename "$place_file") as=$(place as)
[ "$(place where)" = root ] || fail "$place_file is no place in a clean root (where=$(place where))"
case $as in root | builder) ;; *) fail "$place_file: as=$as, not root or builder" ;; esac
if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "building in a clean root needs root"
  needs mmdebstrap unshare git setpriv
  git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "$source is not a git checkout"
  in_namespaces "--pid --mount-proc --mount --propagation private" "$@"
fi
rm -rf --one-file-system "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/device-survey}
# Each place's root keeps its packages apart: two places of a suite are
# made at once.
debs=$cache/debian-roots/$place-$suite
mkdir -p "$debs"

# The suite alone, or (sources=machine) with its update suites, as a
# machine of it lists them.
suite_sources "$(place sources | grep -x machine || echo alone)"

# The README's needs (CMake, g++, make; python3 with pip where there is no
# toolkit; GoogleTest), clang, and the tools the quick suite runs; or
# (packages=list) every package tools/packages.list names, and no other.
case $(place packages) in
  "" | readme) packages=cmake,make,g++,clang,python3,python3-pip,python3-venv,libgtest-dev,valgrind,groff,man-db,file,git,strace,apt-utils,gnupg,rpm,cpio ;;
  list) packages=$(awk '$1 !~ /^#/ && NF == 4 { print $3 }' "$source/tools/packages.list" | sort -u | paste -s -d , -) ;;
  *) fail "$place_file: packages=$(place packages), not readme or list" ;;
esac
root=$scratch/root
start=$(date +%s)
mmdebstrap --quiet --mode=root --variant=buildd --include="$packages" "${options[@]}" \
  --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
  --setup-hook="find '$debs' -maxdepth 1 -name '*.deb' -exec cp {} \"\$1/var/cache/apt/archives/\" \\;" \
  --customize-hook="find '$debs' -maxdepth 1 -name '*.deb' -delete; cp \"\$1\"/var/cache/apt/archives/*.deb '$debs/'" \
  --customize-hook='chroot "$1" useradd --uid 1500 --user-group --create-home --home-dir /home/builder builder' \
  --customize-hook="chroot \"\$1\" apt-cache show --no-all-versions '$(fact cuda_runtime_package)' >'$scratch/runtime.record' 2>&1 || true" \
  "$suite" "$root" "$scratch/sources.list" >"$scratch/root.log" 2>&1 ||
  { tail -n 30 "$scratch/root.log"; fail "$suite: mmdebstrap could not make the root"; }
echo "$suite: clean root: $(( $(date +%s) - start )) s"

# The root is what the suite file says it brings.
version_of() { chroot "$root" dpkg-query -W -f '${Version}' "$1" 2>/dev/null | sed 's/^[0-9]*://'; }
for tool in "g++:gxx" "clang:clang" "cmake:cmake"; do
  package=${tool%%:*} want=$(fact "${tool#*:}")
  got=$(version_of "$package")
  case "$got" in "$want" | "$want".* | "$want"-*) ;; *) fail "$suite: its $package is $got, $suite_file says $want" ;; esac
done
runtime=$(fact cuda_runtime_package) cuda=$(fact cuda)
# The root's package lists are gone once it is made: the record was kept.
offered=$(sed -n 's/^Version: //p' "$scratch/runtime.record" | head -n 1)
case "$offered" in "$cuda".*) ;; *) fail "$suite: its $runtime is '${offered:-none}', $suite_file says CUDA $cuda" ;; esac
echo "$suite: g++ $(version_of g++), clang $(version_of clang), CMake $(version_of cmake), $runtime $offered"

# The checkout as its user clones it into its home, and the download
# cache (the machine's, or an empty one of the root's own), in the root.
# The root itself stays a folder: a plain chroot's.
home=/home/builder
[ "$as" = builder ] || home=/root
git clone --quiet --no-hardlinks "$source" "$root$home/device-survey"
chroot "$root" chown -R "$as:$as" "$home/device-survey"
mkdir -p "$root/cache"
case $(place cache) in
  machine) mount --bind "$cache" "$root/cache" ;;
  empty) chroot "$root" chown "$as:$as" /cache ;;
  *) fail "$place_file: cache=$(place cache), not machine or empty" ;;
esac
mount -t proc proc "$root/proc"
root_dev "$root"
echo "$suite: $place: $(head -n 1 "$place_file" | sed 's/^# //')..."
# COMMAND: run in the checkout as the place's user, by a plain chroot,
# the network cut where the place cuts it. Where it has the machine's
# network, pip has the machine's settings too, as its users' pip does: its
# PIP_* environment, its site files, and the certificates they name.
cut=(unshare --net) pip=()
case $(place network) in
  cut) ;;
  machine)
    cut=()
    mapfile -t pip < <(env | grep '^PIP_' || true)
    for file in /etc/pip.conf /etc/xdg/pip/pip.conf "${PIP_CERT:-}" \
                $(python3 -m pip config get global.cert 2>/dev/null || true); do
      [ -n "$file" ] && [ -f "$file" ] || continue
      mkdir -p "$root$(dirname "$file")"
      cp "$file" "$root$file"
    done ;;
  *) fail "$place_file: network=$(place network), not cut or machine" ;;
esac
in_place() {
  local user=()
  [ "$as" = root ] || user=(setpriv --reuid=builder --regid=builder --init-groups)
  "${cut[@]}" chroot "$root" "${user[@]}" \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=$home LC_ALL=C.UTF-8 DEVICE_SURVEY_CACHE=/cache "${pip[@]}" \
    sh -c 'cd "$HOME/device-survey" && eval "$0"' "$1"
}
# LOG WHAT: the summary and the skipped tests' reasons of a make test.
summary() {
  grep -o -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1
}
commands=$(place commands)
start=$(date +%s)
status=0
[[ ", $commands, " == *", make run, "* ]] || status=skip
[ "$status" = skip ] || in_place 'make run </dev/null' >"$scratch/run.log" 2>&1 || status=$?
if [ "$status" = skip ]; then
  echo "$suite: make run: not in this place"
else
  [ "$status" -eq 0 ] || { tail -n 30 "$scratch/run.log"; fail "$suite: make run failed (status $status)"; }
  grep -q -x 'CUDA device count: 0' "$scratch/run.log" || { tail -n 20 "$scratch/run.log"; fail "$suite: make run printed no count line"; }
  echo "$suite: make run: $(( $(date +%s) - start )) s, the count line and exit 0"
fi
# DEVICE_SURVEY_CLANG_SUITES (the suites whose clang builds too; default
# every suite): where CI has too few cores for all, it says which.
for compiler in g++ clang++; do
  if [ "$compiler" = clang++ ] && [ -n "${DEVICE_SURVEY_CLANG_SUITES+set}" ] &&
     [[ " $DEVICE_SURVEY_CLANG_SUITES " != *" $suite "* ]]; then
    echo "$suite: make test with clang++: not in this run (DEVICE_SURVEY_CLANG_SUITES=$DEVICE_SURVEY_CLANG_SUITES)"
    continue
  fi
  [[ ", $commands, " == *", make test, "* ]] || break
  start=$(date +%s)
  status=0
  in_place "rm -rf build && CXX=$compiler make test" >"$scratch/test-$compiler.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { grep -E '\*\*\*Failed|Failed|Error|names no reason' "$scratch/test-$compiler.log" | tail -n 30; fail "$suite: make test with $compiler failed (status $status)"; }
  echo "$suite: make test with $compiler: $(( $(date +%s) - start )) s, $(summary "$scratch/test-$compiler.log")"
  grep '^skipped: ' "$scratch/test-$compiler.log" | sed "s/^/$suite:   /" || true
done
# make release, with the checks this root cannot run (its kernel
# features, containers, the cluster) skipped, each named: its files are
# kept in SCRATCH/dist, to be compared with another machine's.
if [[ ", $commands, " == *", make release, "* ]]; then
  start=$(date +%s)
  status=0
  in_place "ALLOW_SKIPPED=1 make release" >"$scratch/release.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { grep -E 'FAIL|break|stopped|cannot' "$scratch/release.log" | tail -n 30; fail "$suite: make release failed (status $status)"; }
  rm -rf "$scratch/dist"
  cp -R "$root$home/device-survey/dist" "$scratch/dist"
  (cd "$scratch/dist" && sha256sum -c --quiet SHA256SUMS) || fail "$suite: the release's files do not match its SHA256SUMS"
  echo "$suite: make release: $(( $(date +%s) - start )) s, $(sed -n 's/^check-release: .*: \(every file as promised\)$/\1/p' "$scratch/release.log" | tail -n 1), $(grep -c . "$scratch/dist/SHA256SUMS") files in $scratch/dist"
  sed -n '/released with checks that did not run/,$p' "$scratch/release.log" | sed "s/^/$suite:   /"
fi
umount -R "$root/dev" "$root/proc"
[ "$(place cache)" != machine ] || umount "$root/cache"
rm -rf --one-file-system "$root"
