#!/usr/bin/env bash
# The package files of a build, as a user receives them:
#   check-packages.sh DIR FORMAT...        FORMAT: TGZ, DEB, RPM, ZIP, WHL
# with the build's values in the environment: VERSION, DEB_ARCH, RPM_ARCH
# and ELF_MACHINE (the program's architecture as the .deb, the .rpm and
# readelf name it), GLIBC (the newest glibc the program may need; empty:
# no promise), EMULATOR (how a foreign program runs here; empty: natively)
# and, for ZIP, CUDART_DLL (the runtime DLL's file name); for WHL,
# WHEEL_PLATFORMS (the platform tags in the wheel's name) and LICENSE (the
# SPDX expression its metadata must carry).
#
# For each FORMAT, DIR holds its one file, named as the format spells it,
# which
# - lists the program, its man page and its documentation and nothing
#   else (ZIP: the program, the runtime DLL and the DLL's licence);
# - depends on glibc alone (DEB, RPM) and declares the program's
#   architecture;
# - unpacked, holds a program of that architecture that keeps the glibc
#   promise and, run with no driver, prints the count line and exits 0
#   (ZIP: that imports only system DLLs and the runtime DLL; the Windows
#   programs run under wine in their own test).
# - WHL: holds the program as a script with its run bit (Windows: with
#   the DLL beside it), the man page and documentation as data, the
#   licences, and metadata naming the licence and describing the report.
# The formats of a target hold byte-identical programs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -ge 2 ] || { echo "usage: $0 DIR FORMAT..." >&2; exit 2; }
dist=$1; shift
: "${VERSION:?}"
read -r -a emulator <<<"${EMULATOR:-}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# rpm keeps a database even to read a package file (Debian's rpm: in the
# home folder): this one is the check's own.
rpm() { command rpm --dbpath "$scratch/rpmdb" "$@"; }

# The files of a listing, one per line, against the one allowed set:
# PREFIX/bin/device-survey, the man page (compressed or not), files under
# PREFIX/share/doc/, and what the format itself adds (a pattern; the .deb:
# its lintian overrides).
expect_files() {
  local what=$1 prefix=$2 listing=$3 own=${4:-^$} extra
  extra=$(printf '%s\n' "$listing" | grep -v -x -E \
    -e "${prefix}bin/device-survey" \
    -e "${prefix}share/man/man1/device-survey\.1(\.gz)?" \
    -e "${prefix}share/doc/.+" \
    -e "$own" || true)
  [ -z "$extra" ] || fail "$what holds more than the program, its man page and its documentation: $extra"
  grep -q -x "${prefix}bin/device-survey" <<<"$listing" || fail "$what has no program"
  grep -q -x -E "${prefix}share/man/man1/device-survey\.1(\.gz)?" <<<"$listing" ||
    fail "$what has no man page"
  grep -q -E "^${prefix}share/doc/." <<<"$listing" || fail "$what has no documentation"
}

# The unpacked program: its architecture, its glibc promise, and a run.
expect_runs() {
  local what=$1 program=$2 machine out status=0
  machine=$(readelf -h "$program" | sed -n 's/ *Machine: *//p')
  case "$machine" in *"$ELF_MACHINE"*) ;; *) fail "$what: the program is for $machine, not $ELF_MACHINE" ;; esac
  if [ -n "${GLIBC:-}" ]; then
    "$here/../release/check-binary.sh" "$program" "$GLIBC" >/dev/null || fail "$what: glibc promise broken"
  fi
  out=$("${emulator[@]}" "$program" </dev/null 2>/dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  # A machine with a driver for this architecture shows its own count.
  if driver_installed "$ELF_MACHINE" && [ "${#emulator[@]}" -eq 0 ]; then
    case "$out" in "CUDA device count: "*) ;; *) fail "$what: printed '$out'" ;; esac
  else
    [ "$out" = "CUDA device count: 0" ] || fail "$what: printed '$out'"
  fi
}

# Members of a zip, one per line: "MODE NAME" (MODE in octal).
zip_members() {
  python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.filename.endswith("/"): print("%o %s" % ((i.external_attr >> 16) & 0o777, i.filename))' "$1" | sort -k2
}

# Unpacks a zip with the modes of its members, as pip installs them.
zip_extract() {
  python3 -c 'import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    path = z.extract(i, sys.argv[2])
    if (i.external_attr >> 16) & 0o777: os.chmod(path, (i.external_attr >> 16) & 0o777)' "$1" "$2"
}

the_file() {
  [ -f "$1" ] || fail "no $1"
  echo "$1"
}

programs=()
for format in "$@"; do
  case "$format" in
  TGZ)
    tarball=$(the_file "$dist/device-survey-$VERSION-$RPM_ARCH.tar.gz")
    top="device-survey-$VERSION-$RPM_ARCH/"
    expect_files "$(basename "$tarball")" "$top" "$(tar -tzf "$tarball" | grep -v '/$')"
    mkdir "$scratch/tar"
    tar -xzf "$tarball" -C "$scratch/tar"
    programs+=("$scratch/tar/${top}bin/device-survey")
    expect_runs "$(basename "$tarball")" "${programs[-1]}"
    echo "$(basename "$tarball")"
    ;;
  DEB)
    deb=$(the_file "$dist/device-survey_${VERSION}_$DEB_ARCH.deb")
    expect_files "$(basename "$deb")" "\./usr/" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')" \
      '\./usr/share/lintian/overrides/device-survey'
    depends=$(dpkg-deb -f "$deb" Depends)
    [[ "$depends" =~ ^libc6(\ \(\>=\ [0-9.]+\))?$ ]] || fail "$(basename "$deb") depends on more than libc6: $depends"
    [ "$(dpkg-deb -f "$deb" Architecture)" = "$DEB_ARCH" ] || fail "$(basename "$deb") is not for $DEB_ARCH"
    dpkg -x "$deb" "$scratch/deb"
    programs+=("$scratch/deb/usr/bin/device-survey")
    expect_runs "$(basename "$deb")" "${programs[-1]}"
    echo "$(basename "$deb"): Depends: $depends"
    ;;
  RPM)
    rpm=$(the_file "$dist/device-survey-$VERSION-1.$RPM_ARCH.rpm")
    expect_files "$(basename "$rpm")" "/usr/" "$(rpm -qpl "$rpm" 2>/dev/null)"
    requires=$(rpm -qpR "$rpm" 2>/dev/null)
    others=$(printf '%s\n' "$requires" | grep -v -E \
      -e '^lib(c|pthread|dl|rt|m)\.so\.[0-9]+\((GLIBC_[0-9.]+)?\)(\(64bit\))?$' \
      -e '^ld-linux-(x86-64|aarch64)\.so\.[0-9]+\((GLIBC_[0-9.]+)?\)(\(64bit\))?$' \
      -e '^rtld\(GNU_HASH\)$' \
      -e '^rpmlib\([A-Za-z]+\) <= [0-9.-]+$' || true)
    [ -z "$others" ] || fail "$(basename "$rpm") requires more than glibc: $others"
    [ "$(rpm -qp --qf '%{ARCH}' "$rpm" 2>/dev/null)" = "$RPM_ARCH" ] || fail "$(basename "$rpm") is not for $RPM_ARCH"
    mkdir "$scratch/rpm"
    rpm2cpio "$rpm" | (cd "$scratch/rpm" && cpio -idm --quiet)
    programs+=("$scratch/rpm/usr/bin/device-survey")
    expect_runs "$(basename "$rpm")" "${programs[-1]}"
    echo "$(basename "$rpm")"
    ;;
  ZIP)
    : "${CUDART_DLL:?}"
    name="device-survey-$VERSION-windows-x86_64"
    zip=$(the_file "$dist/$name.zip")
    listing=$(python3 -c 'import sys, zipfile
for n in zipfile.ZipFile(sys.argv[1]).namelist():
    if not n.endswith("/"): print(n)' "$zip" | sort)
    expected=$(printf '%s\n' "$name/CUDA-runtime-License.txt" "$name/$CUDART_DLL" "$name/device-survey.exe" | sort)
    [ "$listing" = "$expected" ] || fail "$zip holds:
$listing
not:
$expected"
    python3 -m zipfile -e "$zip" "$scratch/zip"
    imports=$(objdump -p "$scratch/zip/$name/device-survey.exe" | sed -n 's/^\tDLL Name: //p')
    others=$(printf '%s\n' "$imports" | grep -v -x -i -F -e KERNEL32.dll -e "$CUDART_DLL" |
             grep -v -x -i -E 'api-ms-win-crt-[a-z]+-l1-1-0\.dll' || true)
    [ -z "$others" ] || fail "the program imports more than system DLLs and the runtime: $others"
    grep -q -x -F "$CUDART_DLL" <<<"$imports" || fail "the program does not import $CUDART_DLL"
    grep -q -i 'license' "$scratch/zip/$name/CUDA-runtime-License.txt" || fail "the licence file holds no licence"
    echo "$(basename "$zip"): imports $(echo $imports)"
    ;;
  WHL)
    : "${WHEEL_PLATFORMS:?}" "${LICENSE:?}"
    whl=$(the_file "$dist/device_survey-$VERSION-py3-none-$WHEEL_PLATFORMS.whl")
    data="device_survey-$VERSION.data" info="device_survey-$VERSION.dist-info"
    if [ -n "${CUDART_DLL:-}" ]; then
      expected=$(printf '%s\n' "755 $data/scripts/$CUDART_DLL" "755 $data/scripts/device-survey.exe" \
        "644 $info/METADATA" "664 $info/RECORD" "644 $info/WHEEL" "644 $info/licenses/CUDA-runtime-License.txt")
    else
      expected=$(printf '%s\n' "644 $data/data/share/doc/device-survey/changelog.gz" \
        "644 $data/data/share/doc/device-survey/copyright" "644 $data/data/share/man/man1/device-survey.1.gz" \
        "755 $data/scripts/device-survey" \
        "644 $info/METADATA" "664 $info/RECORD" "644 $info/WHEEL" "644 $info/licenses/copyright")
    fi
    listing=$(zip_members "$whl")
    [ "$listing" = "$(printf '%s\n' "$expected" | sort -k2)" ] || fail "$(basename "$whl") holds:
$listing
not:
$expected"
    zip_extract "$whl" "$scratch/whl"
    metadata=$(cat "$scratch/whl/$info/METADATA")
    grep -q -x -F "License-Expression: $LICENSE" <<<"$metadata" || fail "$(basename "$whl"): licence is not $LICENSE"
    grep -q -x -F 'Summary: Report the CUDA devices of this machine and their properties' <<<"$metadata" ||
      fail "$(basename "$whl"): no summary"
    grep -q -x 'CUDA device count: 1' <<<"$metadata" || fail "$(basename "$whl"): no sample report in the description"
    if [ -n "${CUDART_DLL:-}" ]; then
      cmp "$scratch/whl/$data/scripts/device-survey.exe" "$scratch/zip/$name/device-survey.exe" ||
        fail "the wheel's and the zip's programs differ"
      cmp "$scratch/whl/$data/scripts/$CUDART_DLL" "$scratch/zip/$name/$CUDART_DLL" || fail "the wheel's and the zip's DLLs differ"
    else
      programs+=("$scratch/whl/$data/scripts/device-survey")
      expect_runs "$(basename "$whl")" "${programs[-1]}"
    fi
    echo "$(basename "$whl")"
    ;;
  *) echo "unknown format $format" >&2; exit 2 ;;
  esac
done

for ((i = 1; i < ${#programs[@]}; i++)); do
  cmp "${programs[0]}" "${programs[i]}" || fail "the packages' programs differ: ${programs[0]} ${programs[i]}"
done
