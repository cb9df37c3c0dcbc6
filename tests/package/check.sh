#!/usr/bin/env bash
# Install and package checks of a build:
#   check.sh BUILD_DIR SCRATCH_DIR
# 1. cmake --install puts the program in bin/ and the man page in
#    share/man/man1/, and the installed program runs;
# 2. the .deb holds the program, the man page and nothing else outside
#    usr/share/doc/, depends on the C library alone, and, unpacked with
#    dpkg -x, runs and prints the count line.
set -euo pipefail
build=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"

fail() { echo "FAIL: $*" >&2; exit 1; }

# With no driver on this machine the count is 0; with one, it is the
# machine's own.
expect_count_line() {
  local out=$1
  if ldconfig -p 2>/dev/null | grep -q 'libcuda\.so\.1 '; then
    case "$out" in "CUDA device count: "*) ;; *) fail "no count line: $out" ;; esac
  else
    [ "$out" = "CUDA device count: 0" ] || fail "count line: '$out'"
  fi
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ -x "$scratch/prefix/bin/device-survey" ] || fail "no bin/device-survey"
[ -f "$scratch/prefix/share/man/man1/device-survey.1" ] || fail "no share/man/man1/device-survey.1"
expect_count_line "$("$scratch/prefix/bin/device-survey" </dev/null 2>/dev/null)"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >/dev/null)
deb=$(ls "$scratch"/pkg/*.deb)

listing=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }')
[ "$(printf '%s\n' "$listing" | grep -vx -e './usr/bin/device-survey' \
      -e './usr/share/man/man1/device-survey.1' | grep -v '^\./usr/share/doc/' || true)" = "" ] ||
  fail "unexpected files in the package: $listing"
printf '%s\n' "$listing" | grep -qx './usr/bin/device-survey' || fail "no program in the package"
printf '%s\n' "$listing" | grep -qx './usr/share/man/man1/device-survey.1' || fail "no man page in the package"

depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" =~ ^libc6(\ \(.*\))?$ ]] || fail "depends on more than the C library: $depends"

dpkg -x "$deb" "$scratch/root"
expect_count_line "$("$scratch/root/usr/bin/device-survey" </dev/null 2>/dev/null)"
echo "package: $(basename "$deb"), Depends: $depends"
