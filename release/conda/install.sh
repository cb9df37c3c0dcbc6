#!/usr/bin/env bash
# The release's conda channel as a site uses it:
#   install.sh FILES SCRATCH
# py-rattler (pinned, with zstandard, in the build's tools: TOOLS, or
# build/tools) solves device-survey from FILES/conda alone, a file channel,
# for this machine's subdir and noarch, with the virtual packages this
# machine has (__glibc; __cuda where a driver is), and installs it into a
# fresh prefix under SCRATCH, with the network cut where a network
# namespace can be made. The prefix's program then prints the count line
# and exits 0, and man finds its page in the prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 FILES SCRATCH" >&2; exit 2; }
files=$(cd "$1" && pwd) scratch=$2
needs python3 man
model() { python3 "$here/../model" "$@"; }
[ -d "$files/conda" ] || fail "no conda/ channel in $files"
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
role=zstandard-$(python3 -c 'import sys; print(f"cp{sys.version_info[0]}{sys.version_info[1]}")')
venv=$("$lib_checkout/tools/tool-venv.sh" "${TOOLS:-$lib_checkout/build/tools}" conda py-rattler "$role") ||
  fail "cannot install py-rattler (tools/tool-venv.sh)"
subdir=$(model target native conda)
# Nothing of the user's: rattler's caches and settings are this check's.
mkdir -p "$scratch/home"
install=(env HOME="$scratch/home" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/home"
         "$venv/bin/python" -I -B "$here/tool.py" install "file://$files/conda" "$scratch/prefix" "$subdir" device-survey
         "$scratch/cache")
cut=
if unshare --net true 2>/dev/null; then
  install=(unshare --net "${install[@]}") cut=", the network cut"
fi
out=$("${install[@]}" 2>&1) || fail "rattler could not install device-survey from $files/conda: $out"
grep -q -x "device-survey $(model version) $(model target native conda_build)" <<<"$out" ||
  fail "rattler installed, but not this release's $subdir package: $out"
status=0
printed=$("$scratch/prefix/bin/device-survey" </dev/null 2>/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited $status"
case "$printed" in "CUDA device count: "*) ;; *) fail "the installed program printed '$printed'" ;; esac
page=$(MANPATH=$scratch/prefix/share/man man -w device-survey 2>&1) || fail "man finds no page in the prefix: $page"
[ "$page" = "$scratch/prefix/share/man/man1/device-survey.1.gz" ] || fail "man finds the page elsewhere: $page"
echo "conda: rattler installs $(head -n 1 <<<"$out") from the channel into a fresh prefix$cut; its program prints the count line; man finds its page there"
