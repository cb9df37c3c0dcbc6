#!/usr/bin/env bash
# The x86-64 wheel as a user without root installs it:
#   install.sh WHEEL STANDIN_DRIVER_DIR SCRATCH
# - pip install --no-index into a fresh virtual environment puts a
#   runnable device-survey on the environment's PATH (and its man page
#   under the environment's share/man): with no driver it prints the bare
#   count line and exits 0; with the stand-in driver, release 11.0 passes
#   the runtime's version check and 10.2 does not;
# - pip uninstall removes every file the install put in place (pip leaves
#   the emptied share/ folders, as it does for any package's data);
# - uv tool run --offline --from WHEEL (the pinned uv)
#   runs the same program.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
. "$here/../common/driver-cases.sh"
[ $# -eq 3 ] || { echo "usage: $0 WHEEL STANDIN_DRIVER_DIR SCRATCH" >&2; exit 2; }
wheel=$1 driver_dir=$2 scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"

# RUNNER...: the count line and exit status with no driver, then the
# runtime's verdict in each driver case.
expect_program() {
  local what=$1; shift
  local out err status=0
  out=$("$@" </dev/null 2>/dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status"
  if driver_installed X86-64; then
    case "$out" in "CUDA device count: "*) ;; *) fail "$what printed '$out'" ;; esac
    return
  fi
  [ "$out" = "CUDA device count: 0" ] || fail "$what printed '$out'"
  local entry case release error settings
  for entry in "${driver_cases[@]}"; do
    IFS='|' read -r case release error <<<"$entry"
    settings=()
    [ -z "$release" ] || settings=("LD_LIBRARY_PATH=$driver_dir" "STANDIN_DRIVER_VERSION=$release")
    err=$(env "${settings[@]}" "$@" </dev/null 2>&1 >/dev/null)
    [ "$err" = "$error" ] || fail "$what, $case: said '$err', not '$error'"
  done
}

# ensurepip runs pip, which asks rustc its version (tools/no-rustc.sh).
"$here/../../tools/no-rustc.sh" python3 -m venv "$scratch/venv"
venv=$scratch/venv
(cd "$venv" && find . ! -type d | sort) >"$scratch/before"
"$here/../../tools/no-rustc.sh" "$venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$wheel"
[ -x "$venv/bin/device-survey" ] || fail "pip put no runnable device-survey in $venv/bin"
[ "$(PATH=$venv/bin:/usr/bin:/bin command -v device-survey)" = "$venv/bin/device-survey" ] ||
  fail "device-survey is not on the environment's PATH"
[ -f "$venv/share/man/man1/device-survey.1.gz" ] || fail "no man page in $venv/share/man/man1"
expect_program "pip's device-survey" env PATH="$venv/bin:/usr/bin:/bin" device-survey
"$here/../../tools/no-rustc.sh" "$venv/bin/python" -m pip uninstall --quiet --yes --disable-pip-version-check device-survey
(cd "$venv" && find . ! -type d | sort) >"$scratch/after"
left=$(comm -13 "$scratch/before" "$scratch/after" | grep -v -E '__pycache__|\.pyc$' || true)
[ -z "$left" ] || fail "pip uninstall left: $left"
echo "pip: installs, runs and uninstalls $(basename "$wheel")"

uv_wheel=$("$here/../../tools/fetch.sh" uv)
python3 -c 'import os, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
data = z.read(next(n for n in z.namelist() if n.endswith(".data/scripts/uv")))
open(sys.argv[2], "wb").write(data)
os.chmod(sys.argv[2], 0o755)' "$uv_wheel" "$scratch/uv"
export UV_CACHE_DIR=$scratch/uv-cache UV_TOOL_DIR=$scratch/uv-tools UV_PYTHON_DOWNLOADS=never UV_NO_CONFIG=1
expect_program "uv tool run's device-survey" "$scratch/uv" tool run --offline --quiet --from "$wheel" device-survey
echo "uv: runs $(basename "$wheel") offline"
