#!/usr/bin/env bash
# Start-up cost of device-survey against its floors, all run with no
# driver (the count line alone):
# - the reference: the same two leading runtime calls and the same count
#   line, linked as the tool is: what differs is the tool's own share;
# - two C programs that only load the driver's library and write the line
#   (bench/floor.c), dynamic and static: what any program pays to start,
#   with no C++ library and no runtime;
# - the tool linked with every section kept: the gain of its link.
#
#   bench/startup.sh [PRESET]       default: default (build/default)
#
# Prints the instructions of each run counted by callgrind (repeatable on a
# busy machine: run with an empty environment, env -i, whose size glibc's
# start-up would count) and the tool's ratio to each floor; then each
# one's median and minimum wall time over RUNS (default 500) runs of a
# fork, exec and wait runner (bench/runner.c), the programs of each round
# in a shuffled order, and the tool's ratios of the medians. The programs
# run as fresh copies in one folder, alike in the page cache. Exits 1 when
# the tool's instructions exceed GOAL (default 1.10) times the reference's.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C

preset=${1:-default}
build=build/$preset
goal=${GOAL:-1.10}
runs=${RUNS:-500}
cc=${CC:-cc}
command -v valgrind >/dev/null 2>&1 || { echo "startup: valgrind is not installed (package valgrind)" >&2; exit 1; }
command -v "$cc" >/dev/null 2>&1 || { echo "startup: $cc is not installed (package gcc), CC names another" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build "$build" --target device-survey startup-reference startup-whole >/dev/null
# The floors are the machine's own C programs, whatever the preset's
# toolchain; hardened at link as the tool is.
mkdir -p "$build/bench"
"$cc" -O2 -Wl,-z,relro,-z,now bench/floor.c -o "$build/bench/floor-dynamic" -ldl
"$cc" -O2 -static bench/floor.c -o "$build/bench/floor-static" 2>/dev/null
"$cc" -O2 bench/runner.c -o "$build/bench/runner"

instructions() {
  env -i "$(command -v valgrind)" --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
text() { size "$1" | awk 'NR == 2 { print $1 }'; }

# Fresh copies, made alike: none is in the page cache more than another.
copies=$build/bench/copies
rm -rf "$copies"
mkdir -p "$copies"
cp "$build/device-survey" "$build/startup-reference" "$build/startup-whole" \
  "$build/bench/floor-dynamic" "$build/bench/floor-static" "$copies/"
tool="$copies/device-survey"
reference="$copies/startup-reference"
whole="$copies/startup-whole"
dynamic="$copies/floor-dynamic"
static="$copies/floor-static"
programs=("$tool" "$reference" "$whole" "$dynamic" "$static")
declare -A ir median least
for program in "${programs[@]}"; do
  ir[$program]=$(instructions "$program")
done
while read -r program m l; do
  median[$program]=$m least[$program]=$l
done < <("$build/bench/runner" "$runs" "${programs[@]}")
ms() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e6 }'; }
saved=$((ir[$whole] - ir[$tool]))
against_reference=$(ratio "${ir[$tool]}" "${ir[$reference]}")

printf 'instructions  device-survey %s  reference %s  ratio %s (goal <= %s)\n' \
  "${ir[$tool]}" "${ir[$reference]}" "$against_reference" "$goal"
printf 'floors        dlopen only, dynamic %s (device-survey %sx)  static %s (%sx)\n' \
  "${ir[$dynamic]}" "$(ratio "${ir[$tool]}" "${ir[$dynamic]}")" "${ir[$static]}" "$(ratio "${ir[$tool]}" "${ir[$static]}")"
printf 'link          every section kept %s: the link saves %s instructions (%s%%), %s bytes of text\n' \
  "${ir[$whole]}" "$saved" "$(awk -v s="$saved" -v w="${ir[$whole]}" 'BEGIN { printf "%.1f", 100 * s / w }')" \
  "$(( $(text "$whole") - $(text "$tool") ))"
printf 'wall time     device-survey %s ms (least %s)  reference %s ms (%s)  floors %s ms (%s), %s ms (%s)  (median of %s runs each, shuffled)\n' \
  "$(ms "${median[$tool]}")" "$(ms "${least[$tool]}")" "$(ms "${median[$reference]}")" "$(ms "${least[$reference]}")" \
  "$(ms "${median[$dynamic]}")" "$(ms "${least[$dynamic]}")" "$(ms "${median[$static]}")" "$(ms "${least[$static]}")" "$runs"
printf 'wall ratios   device-survey to the reference %s, to the floors %sx, %sx\n' \
  "$(ratio "${median[$tool]}" "${median[$reference]}")" "$(ratio "${median[$tool]}" "${median[$dynamic]}")" \
  "$(ratio "${median[$tool]}" "${median[$static]}")"

if awk -v r="$against_reference" -v g="$goal" 'BEGIN { exit !(r > g) }'; then
  echo "startup: device-survey takes more than $goal times the reference's instructions" >&2
  exit 1
fi
