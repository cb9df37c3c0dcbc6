#!/usr/bin/env bash
# The Windows programs as a Windows user runs them, under wine in a scratch
# prefix:
#   check.sh PROGRAM FAKE_PROGRAM STANDIN_DRIVER DRIVER_MINIMUM GOLDEN_DIR SCRATCH
# 1. the fake runtime's fixture machines: the golden report once CR LF is
#    read as LF, and CR LF ending every line;
# 2. the real runtime DLL with no driver: the count line, exit 0, the
#    runtime's error named; the same with input at end of file and with
#    several characters waiting;
# 3. the stand-in nvcuda.dll in the prefix's system folder, where the
#    runtime looks for its driver: drivers from DRIVER_MINIMUM (the oldest
#    release the runtime serves) on pass the version check, older ones are
#    named insufficient.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
[ $# -eq 6 ] || { echo "usage: $0 PROGRAM FAKE_PROGRAM STANDIN_DRIVER DRIVER_MINIMUM GOLDEN_DIR SCRATCH" >&2; exit 2; }
program=$1 fake=$2 driver=$3 minimum=$4 golden=$5 scratch=$6

rm -rf "$scratch"
mkdir -p "$scratch"
# wine writes menus, file associations and caches in the home folder: the
# test's own, and no menu builder.
mkdir -p "$scratch/home"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
  XDG_CACHE_HOME="$scratch/home/.cache"
# Debian's wine keeps its server's socket in a folder it makes in /tmp
# (wine-XXXXXX), names it in the prefix's file "wineserver", and leaves it
# there: the test removes it once the server has ended. Not under a TMPDIR
# of the test's own: Debian 13's wine aborts making a prefix wherever
# TMPDIR is set ("free(): invalid pointer").
unset TMPDIR
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
ended() {
  local server
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  server=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  if [[ "$server" =~ ^wine-[A-Za-z0-9]{6}$ ]] && [ -O "/tmp/$server" ]; then
    rm -rf "/tmp/${server:?}"
  fi
}
trap ended EXIT
status=0
out=$(wine wineboot --init 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "wine cannot make a prefix (wine wineboot --init, status $status): $(tail -n 3 <<<"$out")"

# Runs wine PROGRAM with standard input from $input (a file), leaving
# $scratch/out, $scratch/err and $status.
start() {
  status=0
  wine "$1" <"$input" >"$scratch/out" 2>"$scratch/err" || status=$?
}

# Every line of FILE ends with CR LF; prints FILE with CR LF read as LF.
crlf_text() {
  local lf crlf
  lf=$(tr -cd '\n' <"$1" | wc -c)
  crlf=$(grep -c $'\r$' "$1" || true)
  if [ "$lf" -ne "$crlf" ]; then
    echo "<$((lf - crlf)) of $lf lines end with a bare LF>"
    return
  fi
  tr -d '\r' <"$1"
}

expect() { # WHAT EXPECTED_STDOUT_FILE EXPECTED_STDERR_FILE
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  crlf_text "$scratch/out" | cmp -s - "$2" || fail "$1: stdout: $(od -c "$scratch/out" | head -5)"
  crlf_text "$scratch/err" | cmp -s - "$3" || fail "$1: stderr: $(cat "$scratch/err")"
}

e=$scratch/expected
mkdir "$e"
: >"$e/empty"
printf 'xyz\n' >"$e/several"
printf 'CUDA device count: 0\n\n' >"$e/count"
printf 'device-survey: cudaGetDeviceCount: %s\n' \
  'CUDA driver version is insufficient for CUDA runtime version (cudaErrorInsufficientDriver)' >"$e/insufficient"
printf 'device-survey: cudaGetDeviceCount: %s\n' \
  'no CUDA-capable device is detected (cudaErrorNoDevice)' >"$e/no-device"

input=$e/empty
for machine in h100 two edges; do
  FAKE_CUDA_MACHINE=$machine start "$fake"
  expect "fake runtime, $machine" "$golden/$machine.txt" "$e/empty"
done

for input in "$e/empty" "$e/several"; do
  start "$program"
  expect "no driver, input $(basename "$input")" "$e/count" "$e/insufficient"
done
input=$e/empty

cp "$driver" "$WINEPREFIX/drive_c/windows/system32/nvcuda.dll"
for version in 10020 11000 12090; do
  if [ "$version" -lt "$minimum" ]; then error=$e/insufficient; else error=$e/no-device; fi
  STANDIN_DRIVER_VERSION=$version STANDIN_DRIVER_INIT=100 start "$program"
  expect "stand-in driver $version" "$e/count" "$error"
done

echo "windows: all cases pass under wine"
