#!/usr/bin/env bash
# The Debian source package built as a distribution's build daemon builds
# it (sbuild's way), and its package installed as a user installs it:
#   source-build.sh SOURCE_DIR SCRATCH [SUITE_FILE]
# SUITE_FILE (tests/distributions/SUITE, default bookworm's) names the
# Debian suite the roots are of; each line of the output begins with it.
# - debian-source/source-package.sh makes the .dsc of the last commit, the same
#   bytes when made again;
# - a clean root of the suite (mmdebstrap's buildd variant: essential packages
#   and build-essential) gets the package's build dependencies from
#   Debian's main, contrib and non-free (the machine's own archive, as apt
#   lists it), which bring Debian's CUDA runtime and its driver library;
# - the binary build runs there as an unprivileged user with the network
#   cut, sbuild's PATH and HOME=/sbuild-nonexistent, dh_auto_test running
#   the whole suite, the release check's tests with the suite's own
#   readers; no connection to a network is tried (strace); then
#   doc/building.md's distribution build, as written;
# - the .deb installs with apt into a second clean root (minbase) and its
#   program prints the count line, the empty line and one diagnostic, and
#   exits 0;
# - in a third clean root, the suite's own autopkgtest runs the package's
#   tests on the .deb, and the suite's own lintian finds no error and no
#   warning in the .dsc, the .changes and the .deb but an initial upload's
#   (initial-upload-closes-no-bugs) and, where that lintian is older than
#   the policy release the package follows, newer-standards-version.
# The packages the roots download are kept in the download cache
# ($DEVICE_SURVEY_CACHE/debian-roots), for the next run. Needs root,
# mmdebstrap and a reachable Debian archive; skipped without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: $0 SOURCE_DIR SCRATCH [SUITE_FILE]" >&2; exit 2; }
source=$(cd "$1" && pwd) scratch=$2
suite_file=$(realpath "${3:-$here/../distributions/bookworm}")
. "$here/../distributions/suite.sh"
if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "building in a clean root needs root"
  needs mmdebstrap dpkg-source unshare git apt-get readelf
  git -C "$source" rev-parse --verify -q HEAD >/dev/null || skip "$source is not a git checkout"
  # The roots' mounts are this namespace's, and end with it.
  in_namespaces "--pid --mount-proc --mount --propagation private" "$@"
fi
rm -rf --one-file-system "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/device-survey}/debian-roots
mkdir -p "$cache"

suite_sources updates
mkdir -p "$cache/$suite"
cache=$cache/$suite

"$source/debian-source/source-package.sh" "$scratch/source" >/dev/null
# The same commit makes the same source package, byte for byte.
"$source/debian-source/source-package.sh" "$scratch/source-again" >/dev/null
for f in "$scratch/source"/*; do
  cmp -s "$f" "$scratch/source-again/$(basename "$f")" || fail "$(basename "$f") differs when made again from the same commit"
done
dsc=$(cd "$scratch/source" && ls ./*.dsc)
dsc=${dsc#./}
version=${dsc#device-survey_}
version=${version%.dsc}

# ROOT VARIANT HOOK...: a clean root of the suite, its downloads through the
# cache (the cache then holds what this root used, no more).
make_root() {
  local root=$1 variant=$2
  shift 2
  mmdebstrap --quiet --mode=root --variant="$variant" "${options[@]}" \
    --setup-hook='mkdir -p "$1/var/cache/apt/archives"' \
    --setup-hook="find '$cache' -maxdepth 1 -name '*.deb' -exec cp {} \"\$1/var/cache/apt/archives/\" \\;" \
    "$@" \
    --customize-hook="find '$cache' -maxdepth 1 -name '*.deb' -delete; cp \"\$1\"/var/cache/apt/archives/*.deb '$cache/'" \
    "$suite" "$root" "$scratch/sources.list" >"$root.log" 2>&1 ||
    { tail -n 30 "$root.log"; fail "mmdebstrap could not make the $variant root $root"; }
}
# Where a root runs a command: /proc of this namespace, a /dev of its own.
enter_root() {
  mount -t proc proc "$1/proc"
  root_dev "$1"
}
# COMMAND...: in the build root as sbuild runs a build: an unprivileged
# user, no network, sbuild's PATH and HOME, nothing else of the caller's.
as_builder() {
  unshare --net chroot "$scratch/build-root" \
    setpriv --reuid=builder --regid=builder --init-groups \
    env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/sbuild-nonexistent LC_ALL=C.UTF-8 "$@"
}
start=$(date +%s)
make_root "$scratch/build-root" buildd \
  --customize-hook="mkdir -p \"\$1/build\" && cp '$scratch/source'/* \"\$1/build/\"" \
  --customize-hook='chroot "$1" apt-get build-dep --quiet --yes --no-install-recommends "/build/'"$dsc"'"' \
  --customize-hook='chroot "$1" useradd --uid 1500 --user-group --no-create-home --home-dir /sbuild-nonexistent builder' \
  --customize-hook='chroot "$1" chown -R builder:builder /build'
got=$(grep -o 'Need to get [^ ]* [kMG]B' "$scratch/build-root.log" | tail -n 1 || true)
echo "$suite: build root: $(( $(date +%s) - start )) s${got:+ ($got of build dependencies)}"

# The binary build: no network, an unprivileged user, sbuild's settings.
enter_root "$scratch/build-root"
start=$(date +%s)
status=0
# Every connect() of the build, which Debian's policy forbids to reach a
# network, is traced (strace is a build dependency of the tests).
as_builder DEB_BUILD_OPTIONS="parallel=$(nproc)" \
  sh -c 'cd /build && dpkg-source --extract "$0" tree >/dev/null && cd tree &&
         strace -f -qq -e trace=connect -o /build/connects dpkg-buildpackage --build=binary --no-sign' "$dsc" \
  >"$scratch/build.log" 2>&1 || status=$?
echo "$suite: binary build: $(( $(date +%s) - start )) s"
[ "$status" -eq 0 ] || { tail -n 80 "$scratch/build.log"; fail "the binary build failed (status $status)"; }
summary=$(grep -o -E 'tests passed, 0 tests failed out of [0-9]+' "$scratch/build.log") ||
  fail "the build log shows no passing test summary"
skipped=$(grep -c -E '\*\*\*Skipped|Not Run' "$scratch/build.log" || true)
echo "$suite: suite in the root: ${summary#tests passed, }, $skipped skipped:"
grep '^skipped: ' "$scratch/build.log" | sed "s/^skipped: /$suite:   /" || true
# No connection to a network (a local socket, gpg's agent, is none).
connects=$(grep -c -E 'connect\([0-9]+, \{sa_family=AF_INET6?,' "$scratch/build-root/build/connects" || true)
[ "$connects" -eq 0 ] || fail "the build tried $connects network connections: $(grep -m 3 -E 'AF_INET6?,' "$scratch/build-root/build/connects")"
echo "$suite: network connections tried during the build: none ($(wc -l <"$scratch/build-root/build/connects") connect() calls traced, all local)"
# The release check's readers are the suite's own packages: its tests run.
readers_skipped=$(grep -E '^skipped: (release\.(check-[a-z-]*|binary-reader|package-reader|readers)|package\.deb):' "$scratch/build.log" || true)
[ -z "$readers_skipped" ] || fail "the tests of the release check skipped in Debian's build: $readers_skipped"
# doc/building.md's distribution build, as written, in the same root and
# the same way.
recipe_doc=doc/building.md
start=$(date +%s)
for line in "cmake -S . -B build/distribution -DCUDAToolkit_ROOT=/usr -DDEVICE_SURVEY_RUNTIME=shared -DDEVICE_SURVEY_STATIC_LIBSTDCXX=OFF -DDEVICE_SURVEY_OFFLINE=ON" \
            "cmake --build build/distribution" "ctest --test-dir build/distribution"; do
  line=$(recipe "$line")
  as_builder sh -c 'cd /build/tree && eval "$0"' "$line" >"$scratch/doc-build.log" 2>&1 ||
    { tail -n 40 "$scratch/doc-build.log"; fail "doc/building.md's line failed in the build root: $line"; }
done
echo "$suite: doc/building.md's distribution build: $(( $(date +%s) - start )) s, $(grep -o '[0-9]*% tests passed.*' "$scratch/doc-build.log")"

arch=$(chroot "$scratch/build-root" dpkg --print-architecture)
deb=device-survey_${version}_$arch.deb changes=device-survey_${version}_$arch.changes
for f in "$deb" "$changes"; do
  [ -f "$scratch/build-root/build/$f" ] || fail "the build made no $f"
done

# Debian's runtime, linked as a shared library: nothing of NVIDIA's is in
# the package.
dpkg-deb --fsys-tarfile "$scratch/build-root/build/$deb" | tar -xO ./usr/bin/device-survey >"$scratch/program"
needed=$(LC_ALL=C readelf -d "$scratch/program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
case " $needed" in *" libcudart.so."*) ;; *) fail "the packaged program does not load libcudart: it needs $needed" ;; esac
[ -z "$(LC_ALL=C readelf -sW "$scratch/program" | awk '$7 != "UND" && $8 ~ /^cudaGetDeviceCount(@|$)/')" ] ||
  fail "the packaged program defines the runtime's own cudaGetDeviceCount: the static runtime is linked in"

# The package as a user installs it, in a root with nothing but minbase.
make_root "$scratch/user-root" minbase \
  --customize-hook="cp '$scratch/build-root/build/$deb' \"\$1/tmp/\"" \
  --customize-hook='chroot "$1" apt-get install --quiet --yes --no-install-recommends "/tmp/'"$deb"'"'
enter_root "$scratch/user-root"
status=0
unshare --net chroot "$scratch/user-root" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin device-survey </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited $status: $(cat "$scratch/err")"
[ "$(cat "$scratch/out")" = "CUDA device count: 0" ] && [ "$(wc -l <"$scratch/out")" -eq 2 ] ||
  fail "the installed program printed: $(cat "$scratch/out")"
[ "$(wc -l <"$scratch/err")" -eq 1 ] && grep -q '^device-survey: cudaGetDeviceCount: .*(cudaError[A-Za-z]*)$' "$scratch/err" ||
  fail "the installed program's diagnostic: $(cat "$scratch/err")"
echo "$suite: installed $deb in a clean root: prints the count line; $(cat "$scratch/err")"
# Debian's CI: the package's autopkgtest tests (debian/tests), run by the
# suite's own autopkgtest on the built .deb, in a third clean root that
# holds their dependencies, with the network cut. Its inputs are in /srv:
# mmdebstrap empties /tmp once the root is made.
make_root "$scratch/test-root" minbase --include=autopkgtest,dpkg-dev,g++,nvidia-cuda-dev,lintian \
  --customize-hook="cp '$scratch/build-root/build/$deb' \"\$1/srv/\" && mkdir \"\$1/srv/source\" && tar -xzf '$scratch/source/device-survey_${version%-*}.orig.tar.gz' -C \"\$1/srv/source\" --strip-components=1 && tar -xJf '$scratch/source/device-survey_$version.debian.tar.xz' -C \"\$1/srv/source\"" \
  --customize-hook='chroot "$1" apt-get install --quiet --yes --no-install-recommends "/srv/'"$deb"'"'
enter_root "$scratch/test-root"
status=0
unshare --net chroot "$scratch/test-root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
  autopkgtest --output-dir /srv/autopkgtest "/srv/$deb" /srv/source/ -- null >"$scratch/autopkgtest.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || { tail -n 40 "$scratch/autopkgtest.log"; fail "autopkgtest failed (status $status)"; }
tests=$(sed -n 's/^Tests: //p' "$scratch/test-root/srv/source/debian/tests/control" | tr ' ' '\n' | sort)
named="^($(paste -s -d '|' - <<<"$tests"))"
results=$(grep -E "$named +[A-Z]+" "$scratch/autopkgtest.log" | tr -s ' ' | paste -s -d ',' -)
[ "$(grep -c -E "$named +PASS" "$scratch/autopkgtest.log")" -eq "$(wc -l <<<"$tests")" ] ||
  fail "autopkgtest did not pass all of $(paste -s -d ' ' - <<<"$tests"): ${results:-none}"
echo "$suite: autopkgtest on $deb: ${results//,/, }"

# The suite's own lintian, as nobody (as lintian asks), on copies in a
# folder of the root that only nobody may write, with its temporary folder
# there.
lint=$scratch/test-root/srv/lint
mkdir -p "$lint/tmp"
cp "$scratch/source"/* "$scratch/build-root/build/"*.deb "$scratch/build-root/build/$changes" \
  "$scratch/build-root/build/"*.buildinfo "$lint/"
chroot "$scratch/test-root" chown -R nobody /srv/lint
status=0
unshare --net chroot "$scratch/test-root" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i PATH=/usr/bin:/bin HOME=/nonexistent TMPDIR=/srv/lint/tmp LC_ALL=C.UTF-8 \
  sh -c 'cd /srv/lint && lintian --version && lintian --no-cfg --display-level ">=warning" "$@"' lintian "$dsc" "$changes" "$deb" \
  >"$scratch/lintian.log" 2>&1 || status=$?
lintian_version=$(head -n 1 "$scratch/lintian.log")
sed -i 1d "$scratch/lintian.log"
initial='^W: device-survey: initial-upload-closes-no-bugs \[usr/share/doc/device-survey/changelog.Debian.gz:1\]$'
allowed=$initial
standards=$(sed -n 's/^Standards-Version: //p' "$scratch/source/$dsc")
if ! grep -q -E "\"version\"[[:space:]]*:[[:space:]]*\"${standards//./\\.}(\\.[0-9]+)?\"" \
     "$scratch/test-root/usr/share/lintian/data/debian-policy/releases.json" 2>/dev/null; then
  allowed="$allowed|^W: device-survey source: newer-standards-version $standards \(current is [0-9.]+\)( \[debian/control:[0-9]+\])?$"
fi
unexpected=$(grep -v -E "$allowed" "$scratch/lintian.log" || true)
[ -z "$unexpected" ] || fail "$lintian_version (status $status):
$unexpected"
grep -q -E "$initial" "$scratch/lintian.log" || fail "lintian ran without reading the .changes (no initial-upload-closes-no-bugs): $(cat "$scratch/lintian.log")"
echo "$suite: $lintian_version: $(sed 's/^[A-Z]: device-survey[ a-z]*: //; s/ \[.*//' "$scratch/lintian.log" | paste -s -d ',' - | sed 's/,/, /g')"
# The roots are gigabytes; their logs stay. Their mounts go first: /dev
# binds the machine's own device files.
for root in "$scratch/build-root" "$scratch/user-root" "$scratch/test-root"; do
  umount -R "$root/dev" "$root/proc"
done
rm -rf --one-file-system "$scratch/build-root" "$scratch/user-root" "$scratch/test-root"
