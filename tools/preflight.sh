#!/usr/bin/env bash
# What the machine lacks for a part of the work (tools/packages.list):
#
#   tools/preflight.sh [--as WHO] GROUP...   fails naming every missing package in
#                                      one line, with the command that
#                                      installs them
#   tools/preflight.sh --missing GROUP...   prints the missing packages' names,
#                                      one a line (.ci/run installs them)
#   tools/preflight.sh --package TOOL  prints the package of a command,
#                                      file or py:MODULE the list knows
#   tools/preflight.sh --as WHO --check CHECK...  fails as the first form,
#                                      for the list's CHECKs (cmd:python3,
#                                      py:pip) alone: a script names what it
#                                      needs before it runs anything
#
# Names are Debian's where apt-get is present, RHEL/Fedora's where dnf is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list=$here/packages.list
mode=check who=preflight
case "${1:-}" in
  --missing) mode=missing; shift ;;
  --package) mode=package; shift ;;
  --as) who=$2; shift 2 ;;
esac
by=group
if [ "${1:-}" = --check ] && [ "$mode" = check ]; then
  by=check; shift
fi
[ $# -ge 1 ] || { echo "usage: $0 [--missing | --as WHO] GROUP... | --package TOOL" >&2; exit 2; }

if command -v apt-get >/dev/null 2>&1 || ! command -v dnf >/dev/null 2>&1; then
  column=3 installer="apt-get install"
else
  column=4 installer="dnf install"
fi

# Daemons and admin tools live in sbin, which a user's PATH may lack.
case ":$PATH:" in *:/usr/sbin:*) ;; *) PATH=$PATH:/usr/sbin:/sbin ;; esac

present() {
  case "$1" in
    cmd:*) command -v "${1#cmd:}" >/dev/null 2>&1 ;;
    file:*) compgen -G "${1#file:}" >/dev/null ;;
    py:*) python3 -c "import ${1#py:}" >/dev/null 2>&1 ;;
    *) echo "preflight: $list: unknown check '$1'" >&2; exit 2 ;;
  esac
}

if [ "$mode" = package ]; then
  awk -v t="$1" -v c="$column" '$1 !~ /^#/ && NF == 4 && ($2 == "cmd:" t || $2 == "file:" t || $2 == t) { print $c; exit }' "$list"
  exit 0
fi

if [ "$by" = group ]; then
  groups=$(awk '$1 !~ /^#/ && NF == 4 && !seen[$1]++ { print $1 }' "$list")
  for group; do
    grep -q -x -F "$group" <<<"$groups" || { echo "preflight: no group '$group' in $list (${groups//$'\n'/, })" >&2; exit 2; }
  done
else
  for check; do
    awk -v c="$check" '$1 !~ /^#/ && NF == 4 && $2 == c { found = 1 } END { exit !found }' "$list" ||
      { echo "preflight: no check '$check' in $list" >&2; exit 2; }
  done
fi
wanted=("$@")

missing=() installable=()
while read -r group check debian rhel; do
  [ "$by" = group ] && key=$group || key=$check
  case " ${wanted[*]} " in *" $key "*) ;; *) continue ;; esac
  present "$check" && continue
  name=$debian; [ "$column" -eq 3 ] || name=$rhel
  case " ${missing[*]-} " in *" $name "*) continue ;; esac
  if [ "$name" = - ]; then
    missing+=("Debian's $debian (no package here)")
  else
    missing+=("$name") installable+=("$name")
  fi
done < <(awk '$1 !~ /^#/ && NF == 4' "$list")

if [ "$mode" = missing ]; then
  [ "${#installable[@]}" -eq 0 ] || printf '%s\n' "${installable[@]}"
  exit 0
fi
if [ "${#missing[@]}" -gt 0 ]; then
  joined=$(printf '%s, ' "${missing[@]}")
  echo "$who: missing ${joined%, }${installable[*]:+ ($installer ${installable[*]})}" >&2
  exit 1
fi
