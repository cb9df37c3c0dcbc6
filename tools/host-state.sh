#!/usr/bin/env bash
# Prints what a build or test could change of the machine outside its
# folders, so that two listings that differ name the change:
#   - /etc, /var/lib/dpkg, /run/netns, /dev/shm and the container stores
#     and run folders: every entry with its type, mode, owner and, for a
#     file, the sha256 of its content (a link: its target);
#   - /usr (/usr/local included) and the home folder (but the download
#     cache): every entry with its type, mode, owner, size and time of last
#     change (ctime, which any write, chmod or chown moves and no one can
#     set back): hashing their many gigabytes twice a run takes minutes;
#   - the mounts of this mount namespace and the enabled services.
# A folder is listed by name, mode and owner alone: what it holds has its
# own lines, and the download cache's own folders (~/.cache included),
# made with it, are not listed.
set -euo pipefail
cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/device-survey}
hashed=(/etc /var/lib/dpkg /run/netns /dev/shm /var/lib/containers /run/containers /run/libpod)
# PRUNE FORMAT PLACE...: the entries under each PLACE, but under PRUNE, as
# "TYPE MODE OWNER:GROUP WHAT PATH", WHAT for a file given by find's
# FORMAT.
list() {
  local prune=$1 format=$2 place
  shift 2
  for place; do
    [ -e "$place" ] || { echo "absent $place"; continue; }
    find "$place" -xdev -path "$prune" -prune \
      -o -type d -printf 'd %m %U:%G - %p\n' \
      -o -type l -printf 'l %m %U:%G ->%l %p\n' \
      -o -type f -printf "$format" \
      -o -printf '%y %m %U:%G - %p\n' 2>/dev/null || true
  done
}
# The download cache's folders and those it was made in are not a change.
not_cache() {
  local dir=$cache
  local -a drop=()
  while [ "$dir" != / ] && [ -n "$dir" ]; do drop+=(-e "$dir"); dir=$(dirname "$dir"); done
  awk -v drop="$(printf '%s\n' "${drop[@]}" | grep -v '^-e$')" '
    BEGIN { n = split(drop, d, "\n"); for (i = 1; i <= n; i++) skip[d[i]] = 1 }
    !($1 == "d" && substr($0, index($0, " - ") + 3) in skip)'
}
{
  list /nonexistent 'f %m %U:%G - %p\n' "${hashed[@]}"
  for place in "${hashed[@]}"; do
    [ -d "$place" ] || continue
    find "$place" -xdev -type f -print0 2>/dev/null | xargs -0 -r sha256sum 2>/dev/null | sed 's/^/sha256 /' || true
  done
  list "$cache" 'f %m %U:%G %s,%C@ %p\n' "$HOME"
  list /nonexistent 'f %m %U:%G %s,%C@ %p\n' /usr
} | not_cache | LC_ALL=C sort -u
# Mount point, type and source, without the kernel's ids.
awk '{ for (i = 7; $i != "-"; i++); print "mount " $5 " " $(i + 1) " " $(i + 2) }' /proc/self/mountinfo | LC_ALL=C sort
# Enabled services, however systemd is (or is not) running.
find /etc/systemd/system /usr/lib/systemd/system -path '*.wants/*' -printf 'enabled %h/%f\n' 2>/dev/null | LC_ALL=C sort
