#!/usr/bin/env bash
# Start-up cost of device-survey against its floor: a reference program that
# makes the same two leading runtime calls and writes the same count line,
# linked the same way. Both run with no driver (the count line alone), so
# what differs is the tool's own share of a run.
#
#   bench/startup.sh [PRESET]       default: default (build/default)
#
# Prints the instructions of each run counted by callgrind (repeatable on a
# busy machine) and their ratio, then the mean wall time over repeated runs.
# Exits 1 when the tool's instructions exceed GOAL (default 1.10) times the
# reference's.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-default}
build=build/$preset
goal=${GOAL:-1.10}
runs=${RUNS:-200}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset "$preset" >/dev/null
fi
cmake --build "$build" --target device-survey startup-reference >/dev/null

instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" </dev/null 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

mean_ms() {
  local start end
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$1" </dev/null >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f", ns / n / 1e6 }'
}

tool="$build/device-survey"
reference="$build/startup-reference"
tool_ir=$(instructions "$tool")
ref_ir=$(instructions "$reference")
ratio=$(awk -v a="$tool_ir" -v b="$ref_ir" 'BEGIN { printf "%.3f", a / b }')

printf 'instructions  device-survey %s  reference %s  ratio %s (goal <= %s)\n' \
  "$tool_ir" "$ref_ir" "$ratio" "$goal"
printf 'wall time     device-survey %s ms  reference %s ms  (mean of %s runs)\n' \
  "$(mean_ms "$tool")" "$(mean_ms "$reference")" "$runs"

if awk -v r="$ratio" -v g="$goal" 'BEGIN { exit !(r > g) }'; then
  echo "startup: device-survey takes more than $goal times the reference's instructions" >&2
  exit 1
fi
