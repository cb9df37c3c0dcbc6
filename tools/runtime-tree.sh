#!/usr/bin/env bash
# Assemble a CUDA runtime tree, for building device-survey against a release
# or a platform other than the installed toolkit's:
#
#   tools/runtime-tree.sh TREE DIR
#   cmake -S . -B build/cuda12 -DCUDAToolkit_ROOT=DIR
#
# TREE is one of release/promises.json's runtime_trees (the usage line
# lists them), each a CUDA release for one platform, made of the inputs it
# names: the official wheels of the runtime and its compiler (the headers,
# and the shared library; a Windows tree takes the runtime's DLL and its
# License.txt from the Windows wheel, whose headers lack crt/ and which has
# no import library: the build makes one), or Debian bookworm's non-free
# nvidia-cuda-dev (the headers and the static library).
#
# Every file comes through tools/fetch.sh, by its role in tools/inputs.lock,
# checked against its pin. DIR gets include/ (the runtime's headers with
# the crt/ headers they include, and the driver API's cuda.h) and lib/ (the
# runtime libraries the source has). A DIR already assembled from the same
# files is left as it is. DIR is removed and made again only where this
# script made it (its stamp, DIR/.sources, is there) or where it is empty:
# any other folder is refused, never removed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# python3 reads the release model and unpacks the runtime's files.
"$here/preflight.sh" --as runtime-tree --check cmd:python3 || exit 1
usage() { echo "usage: $0 TREE DIR (TREE: $(python3 "$here/../release/model" promise "runtime_trees.?" | paste -s -d "|"))" >&2; exit 2; }
[ $# -eq 2 ] || usage
tree=$1
dir=$2

# The inputs each tree is made of are the release model's
# (release/promises.json, runtime_trees).
mapfile -t roles < <(python3 "$here/../release/model" runtime-tree "$tree" roles 2>/dev/null)
[ "${#roles[@]}" -gt 0 ] || usage
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The fetch's own lines as they come; its last one, the cause, again in
# this script's last line where it fails.
status=0
"$here/fetch.sh" "${roles[@]}" >"$work/sources" 2>"$work/fetch.log" || status=$?
cat "$work/fetch.log" >&2
mapfile -t sources <"$work/sources"
[ "$status" -eq 0 ] && [ "${#sources[@]}" -eq "${#roles[@]}" ] ||
  { echo "runtime-tree: cannot fetch ${roles[*]}: $(tail -n 1 "$work/fetch.log" | sed 's/^fetch: //')" >&2; exit 1; }

stamp="$dir/.sources"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$tree ${sources[*]##*/sha256/}" ]; then
  echo "runtime-tree: $dir already holds ${roles[*]}"
  exit 0
fi
if [ -e "$dir" ] && [ ! -f "$stamp" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
  echo "runtime-tree: $dir is not a tree this script made (no $stamp); not removing it" >&2
  exit 1
fi

# Linux wheels: nvidia/cuda_runtime and nvidia/cuda_nvcc, each with
# include/ and lib/.
from_wheels() {
  for wheel in "$@"; do
    python3 -m zipfile -e "$wheel" "$work/unpacked"
  done
  mkdir -p "$dir/include" "$dir/lib"
  cp -R "$work/unpacked/nvidia/cuda_runtime/include/." "$dir/include/"
  cp -R "$work/unpacked/nvidia/cuda_nvcc/include/." "$dir/include/"
  cp -R "$work/unpacked/nvidia/cuda_runtime/lib/." "$dir/lib/"
  find "$dir" -name '__init__.py' -delete
  find "$dir" -name '__pycache__' -prune -exec rm -rf {} +
}

# The Windows runtime wheel's DLL and licence.
windows_runtime() {
  python3 -m zipfile -e "$1" "$work/windows"
  rm -rf "$dir/lib"
  mkdir -p "$dir/bin"
  cp "$work"/windows/nvidia/cuda_runtime/bin/cudart64_*.dll "$dir/bin/"
  cp "$work"/windows/*.dist-info/License.txt "$dir/License.txt"
}

# Debian's toolkit package, unpacked, not installed: its headers and the
# static runtime (the shared one lives in another package).
from_debian() {
  dpkg-deb --fsys-tarfile "$1" |
    tar -x -C "$work" --wildcards ./usr/include './usr/lib/*/libcudart_static.a'
  mkdir -p "$dir/include" "$dir/lib"
  cp -R "$work/usr/include/." "$dir/include/"
  cp "$work"/usr/lib/*/libcudart_static.a "$dir/lib/"
}

rm -rf "$dir"
# A Debian package of the toolkit alone; the wheels of a Linux runtime and
# its compiler; for Windows, those and the Windows runtime's wheel last.
if [ "${roles[0]}" != "${roles[0]#cuda-dev-}" ]; then
  from_debian "${sources[0]}"
elif [ "$(python3 "$here/../release/model" runtime-tree "$tree" os)" = windows ]; then
  from_wheels "${sources[@]:0:${#sources[@]}-1}" && windows_runtime "${sources[-1]}"
else
  from_wheels "${sources[@]}"
fi

grep -m1 'define CUDART_VERSION' "$dir/include/cuda_runtime_api.h" | sed 's/^/runtime-tree: /'
(cd "$dir" && ls -d lib/* bin/* 2>/dev/null || true) | sed 's/^/runtime-tree: /'
printf '%s\n' "$tree ${sources[*]##*/sha256/}" > "$stamp"
