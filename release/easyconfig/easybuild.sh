#!/usr/bin/env bash
# The release's easyconfig installed as an HPC site installs it:
#   easybuild.sh DIST VERSION SCRATCH
# the pinned EasyBuild (tools/inputs.lock, into TOOLS, by default
# SCRATCH/tools)
# installs DIST/device-survey-VERSION.eb offline, from the tarballs in
# DIST, as a module under SCRATCH; a fresh login shell with Lmod then
# loads the module and finds the program, which runs, and its man page.
# Skipped where Lmod is not installed (Debian: lmod).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -eq 3 ] || { echo "usage: $0 DIST VERSION SCRATCH" >&2; exit 2; }
dist=$(realpath "$1") version=$2 scratch=$3
[ -f /etc/profile.d/lmod.sh ] || skip "Lmod is not installed (Debian: lmod)"
easyconfig=$dist/$(python3 "$here/../model" promise file_names.easyconfig version="$version")
[ -f "$easyconfig" ] || fail "no $easyconfig"
rm -rf "$scratch"
mkdir -p "$scratch/site" "$scratch/home"
scratch=$(realpath "$scratch")
# EasyBuild installs as a site's build user, never as root: its compiler
# wrappers run "python3 -I -O", which no setting reaches, and which as
# root writes optimised bytecode beside the machine's own Python modules.
# As root, an unprivileged user (nobody) installs, with its own EasyBuild,
# in a folder of the temporary folder it can reach. EasyBuild gives tar
# paths it does not quote: where SCRATCH's path has a space, the site is
# such a folder too. Either is removed after.
builder=()
if [ "$(id -u)" -eq 0 ]; then
  needs setpriv
  builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  # Its EasyBuild runs on a python3 of PATH's that the user can run (not
  # one in root's home), with venv.
  for python in $(type -a -p python3 python3.{14,13,12,11,10,9}); do
    if "${builder[@]}" "$python" -c 'import ensurepip, venv' >/dev/null 2>&1; then
      export TOOL_PYTHON=$python
      break
    fi
  done
  [ -n "${TOOL_PYTHON:-}" ] || skip "EasyBuild installs as an unprivileged user (nobody), and no python3 on PATH runs for it with venv"
fi
case "$scratch:${#builder[@]}" in
  *' '*:* | *:1 | *:[2-9])
    site=$(mktemp -d "${TMPDIR:-/tmp}/device-survey-easybuild.XXXXXX")
    # The user must reach it through every folder above it.
    if [ "${#builder[@]}" -gt 0 ] && ! "${builder[@]}" test -x "$site"; then
      rm -rf "$site"
      site=$(mktemp -d /tmp/device-survey-easybuild.XXXXXX)
    fi
    case $site in *' '*) fail "no temporary folder without a space in its path for EasyBuild: $site" ;; esac
    trap 'rm -rf "$site"' EXIT
    chmod 0755 "$site"
    scratch=$site
    mkdir -p "$scratch/site" "$scratch/home"
    # Its own EasyBuild, where the user can read it.
    [ "${#builder[@]}" -eq 0 ] || TOOLS=$scratch/tools ;;
esac
TOOLS=${TOOLS:-$scratch/tools}
cp "$easyconfig" "$dist"/device-survey-"$version"-*.tar.gz "$scratch/site/"

recipe_doc=doc/cluster.md

easybuild=$("$here/../../tools/tool-venv.sh" "$TOOLS" easybuild setuptools easybuild-framework easybuild-easyblocks)
[ "${#builder[@]}" -eq 0 ] || chown -R nobody:nogroup "$scratch"
# As a site's build user would, configured through EasyBuild's own
# environment variables, with nothing of this machine's configuration or
# home.
(cd "$scratch/site" && "${builder[@]}" env -i HOME="$scratch/home" PATH=/usr/bin:/bin LC_ALL=C.UTF-8 SURVEY_EB_VENV="$easybuild" \
  PYTHONDONTWRITEBYTECODE=1 PYTHONPYCACHEPREFIX="$scratch/pycache" \
  EASYBUILD_PREFIX="$scratch/easybuild" EASYBUILD_INSTALLPATH="$scratch/apps" EASYBUILD_BUILDPATH="$scratch/build" \
  EASYBUILD_TMPDIR="$scratch/tmp" EASYBUILD_MODULES_TOOL=Lmod EASYBUILD_MODULE_SYNTAX=Lua \
  bash --login -c 'PATH=$SURVEY_EB_VENV/bin:$PATH; '"$(recipe "eb device-survey-$version.eb --sourcepath=.")") \
  >"$scratch/eb.log" 2>&1 || { tail -n 30 "$scratch/eb.log"; fail "EasyBuild did not install device-survey-$version.eb"; }

out=$(env -i HOME="$scratch/home" PATH=/usr/bin:/bin MODULEPATH="$scratch/apps/modules/all" bash --login -c "
  $(recipe "module load device-survey")
  command -v device-survey
  $(recipe "device-survey </dev/null") 2>/dev/null
  $(recipe "man -w device-survey")
" 2>&1) || fail "the module did not load and run: $out"
expected="$scratch/apps/software/device-survey/$version/bin/device-survey
CUDA device count: 0

$scratch/apps/software/device-survey/$version/share/man/man1/device-survey.1.gz"
# A machine with a driver reports its own devices between the count line
# and the man page's path.
if driver_installed X86-64; then
  count=$(sed -n 2p <<<"$out")
  [[ "$count" =~ ^CUDA\ device\ count:\ [0-9]+$ ]] &&
    [ "$(head -n 1 <<<"$out")" = "$(head -n 1 <<<"$expected")" ] &&
    [ "$(tail -n 1 <<<"$out")" = "$(tail -n 1 <<<"$expected")" ] || fail "after module load:
$out
expected, with this machine's report:
$expected"
else
  [ "$out" = "$expected" ] || fail "after module load:
$out
expected:
$expected"
fi
echo "easybuild: $(basename "$easyconfig") installs offline; the module gives the program and its man page"
