#!/usr/bin/env bash
# Prints what a build or test could change of the machine outside its
# folders: every file under /etc, the home folder (but the download cache),
# the container stores and run folders, /dev/shm and /usr/local, with its
# type, size and time of change (a folder: its name alone, so that the
# download cache's own making is not a change). Two listings that differ
# name the change.
set -euo pipefail
cache=${DEVICE_SURVEY_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/device-survey}
places=(/etc "$HOME" /var/lib/containers /run/containers /run/libpod /dev/shm /usr/local)
# The cache's own folders, made with it (~/.cache included), are not listed.
ancestors=() dir=$cache
while [ "$dir" != / ] && [ -n "$dir" ]; do ancestors+=("d - - $dir"); dir=$(dirname "$dir"); done
for place in "${places[@]}"; do
  [ -e "$place" ] || { echo "absent $place"; continue; }
  find "$place" -path "$cache" -prune -o -type d -printf 'd - - %p\n' -o -printf '%y %s %T@ %p\n' 2>/dev/null || true
done | grep -v -x -F "${ancestors[@]/#/-e}" | LC_ALL=C sort -k4
