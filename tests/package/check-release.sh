#!/usr/bin/env bash
# The release files of one architecture, as a user receives them:
#   check-release.sh DIST VERSION ARCH       ARCH: x86_64 or aarch64
# 1. DIST holds device-survey-VERSION-ARCH.tar.gz, the .deb and the .rpm,
#    each named with the architecture as its format spells it;
# 2. each lists the program, the man page and files under usr/share/doc/
#    (share/doc/ in the tarball) and nothing else;
# 3. the .deb depends on libc6 alone, the .rpm requires glibc's
#    capabilities and rpmlib features alone, and both declare the
#    architecture their program is built for;
# 4. each unpacked into a scratch root holds the same program, which keeps
#    its glibc promise and, run with no driver, prints the count line and
#    exits 0 (a foreign architecture's program runs under $EMULATOR; a
#    machine with a driver shows its own count).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DIST VERSION ARCH" >&2; exit 2; }
dist=$1
version=$2
arch=$3
here=$(cd "$(dirname "$0")" && pwd)
case "$arch" in
  x86_64) deb_arch=amd64 elf_machine='X86-64' ;;
  aarch64) deb_arch=arm64 elf_machine='AArch64' ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
read -r -a emulator <<<"${EMULATOR:-}"

fail() { echo "FAIL: $*" >&2; exit 1; }

tarball="$dist/device-survey-$version-$arch.tar.gz"
deb="$dist/device-survey_${version}_$deb_arch.deb"
rpm="$dist/device-survey-$version-1.$arch.rpm"
for f in "$tarball" "$deb" "$rpm"; do
  [ -f "$f" ] || fail "no $f"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The files of a listing, one per line, against the one allowed set:
# PREFIX/bin/device-survey, the man page (compressed or not), and files
# under PREFIX/share/doc/.
expect_files() {
  local what=$1 prefix=$2 listing=$3
  local extra
  extra=$(printf '%s\n' "$listing" | grep -v -x -E \
    -e "${prefix}bin/device-survey" \
    -e "${prefix}share/man/man1/device-survey\.1(\.gz)?" \
    -e "${prefix}share/doc/.+" || true)
  [ -z "$extra" ] || fail "$what holds more than the program, its man page and its documentation: $extra"
  printf '%s\n' "$listing" | grep -q -x "${prefix}bin/device-survey" || fail "$what has no program"
  printf '%s\n' "$listing" | grep -q -x -E "${prefix}share/man/man1/device-survey\.1(\.gz)?" ||
    fail "$what has no man page"
  printf '%s\n' "$listing" | grep -q -E "^${prefix}share/doc/." || fail "$what has no documentation"
}

expect_runs() {
  local what=$1 program=$2 out status=0
  file_machine=$(readelf -h "$program" | sed -n 's/ *Machine: *//p')
  case "$file_machine" in *"$elf_machine"*) ;; *) fail "$what: the program is for $file_machine, not $arch" ;; esac
  "$here/../release/check-binary.sh" "$program" 2.17 >/dev/null || fail "$what: glibc promise broken"
  out=$("${emulator[@]}" "$program" </dev/null 2>/dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  # A machine with a driver for this architecture shows its own count.
  if [ "${#emulator[@]}" -eq 0 ] && ldconfig -p 2>/dev/null | grep -q 'libcuda\.so\.1 '; then
    case "$out" in "CUDA device count: "*) ;; *) fail "$what: printed '$out'" ;; esac
  else
    [ "$out" = "CUDA device count: 0" ] || fail "$what: printed '$out'"
  fi
}

# The tarball: one top folder named as the file.
top="device-survey-$version-$arch/"
expect_files "$(basename "$tarball")" "$top" "$(tar -tzf "$tarball" | grep -v '/$')"
mkdir "$scratch/tar"
tar -xzf "$tarball" -C "$scratch/tar"
expect_runs "$(basename "$tarball")" "$scratch/tar/${top}bin/device-survey"

# The .deb.
expect_files "$(basename "$deb")" "\./usr/" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || fail "$(basename "$deb") depends on more than libc6: $depends"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$deb_arch" ] || fail "$(basename "$deb") is not for $deb_arch"
dpkg -x "$deb" "$scratch/deb"
expect_runs "$(basename "$deb")" "$scratch/deb/usr/bin/device-survey"

# The .rpm.
expect_files "$(basename "$rpm")" "/usr/" "$(rpm -qpl "$rpm" 2>/dev/null)"
requires=$(rpm -qpR "$rpm" 2>/dev/null)
others=$(printf '%s\n' "$requires" | grep -v -E \
  -e '^lib(c|pthread|dl|rt|m)\.so\.[0-9]+\((GLIBC_[0-9.]+)?\)(\(64bit\))?$' \
  -e '^ld-linux-(x86-64|aarch64)\.so\.[0-9]+\((GLIBC_[0-9.]+)?\)(\(64bit\))?$' \
  -e '^rtld\(GNU_HASH\)$' \
  -e '^rpmlib\([A-Za-z]+\) <= [0-9.-]+$' || true)
[ -z "$others" ] || fail "$(basename "$rpm") requires more than glibc: $others"
[ "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)" = "$arch" ] || fail "$(basename "$rpm") is not for $arch"
mkdir "$scratch/rpm"
rpm2cpio "$rpm" | (cd "$scratch/rpm" && cpio -idm --quiet)
expect_runs "$(basename "$rpm")" "$scratch/rpm/usr/bin/device-survey"

cmp "$scratch/tar/${top}bin/device-survey" "$scratch/deb/usr/bin/device-survey" ||
  fail "the tarball's and the .deb's programs differ"
cmp "$scratch/deb/usr/bin/device-survey" "$scratch/rpm/usr/bin/device-survey" ||
  fail "the .deb's and the .rpm's programs differ"

echo "release $arch: $(basename "$tarball"), $(basename "$deb") (Depends: $depends), $(basename "$rpm")"
