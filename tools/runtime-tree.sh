#!/usr/bin/env bash
# Assemble a CUDA runtime tree, for building device-survey against a release
# or a platform other than the installed toolkit's:
#
#   tools/runtime-tree.sh TREE DIR
#   cmake -S . -B build/cuda12 -DCUDAToolkit_ROOT=DIR
#
# TREE is one of
#   11          runtime 11.8 for x86-64 Linux, from the official wheels
#               (shared library only)
#   12          runtime 12.9 for x86-64 Linux, from the official wheels
#   12-aarch64  runtime 12.9 for 64-bit Arm Linux servers (SBSA), from the
#               official wheels
#   11-windows  runtime 11.8 for x86-64 Windows: bin/cudart64_110.dll and
#               its License.txt from the official win_amd64 wheel, with the
#               headers of the Linux wheels (the wheel has no crt/ headers
#               and no import library; the build makes one)
#   11-static   runtime 11.8 for x86-64 Linux with its static library, from
#               Debian bookworm's non-free package nvidia-cuda-dev (its
#               sources entry is added to apt if missing; needs root)
#
# DIR gets include/ (the runtime's headers with the crt/ headers they
# include, and the driver API's cuda.h) and lib/ (the runtime libraries the
# source has). A DIR already assembled from the same sources is left as it
# is, so a CI run downloads each package once.
set -euo pipefail

usage() { echo "usage: $0 11|12|12-aarch64|11-windows|11-static DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
tree=$1
dir=$2

debian_non_free=(nvidia-cuda-dev=11.8.89~11.8.0-5~deb12u1)
case "$tree" in
  11|11-windows) sources=(nvidia-cuda-runtime-cu11==11.8.89 nvidia-cuda-nvcc-cu11==11.8.89) ;;
  12|12-aarch64) sources=(nvidia-cuda-runtime-cu12==12.9.79 nvidia-cuda-nvcc-cu12==12.9.86) ;;
  11-static) sources=("${debian_non_free[@]}") ;;
  *) usage ;;
esac

stamp="$dir/.sources"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$tree ${sources[*]}" ]; then
  echo "runtime-tree: $dir already holds ${sources[*]}"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wheels: nvidia/cuda_runtime and nvidia/cuda_nvcc, each with include/ and
# lib/.
from_wheels() {
  local platform=$1
  python3 -m pip download --quiet --no-deps --only-binary=:all: \
    --platform "$platform" --dest "$work/wheels" "${sources[@]}"
  for wheel in "$work"/wheels/*.whl; do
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
  python3 -m pip download --quiet --no-deps --only-binary=:all: \
    --platform win_amd64 --dest "$work/windows" "${sources[0]}"
  python3 -m zipfile -e "$work"/windows/*.whl "$work/windows/unpacked"
  rm -rf "$dir/lib"
  mkdir -p "$dir/bin"
  cp "$work"/windows/unpacked/nvidia/cuda_runtime/bin/cudart64_*.dll "$dir/bin/"
  cp "$work"/windows/unpacked/*.dist-info/License.txt "$dir/License.txt"
}

# Debian's toolkit package, unpacked, not installed: its headers and the
# static runtime (the shared one lives in another package).
from_debian_non_free() {
  if ! (cd "$work" && apt-get download -qq "${sources[@]}" 2>/dev/null); then
    echo "runtime-tree: adding bookworm's non-free component to apt"
    cat > /etc/apt/sources.list.d/debian-non-free.sources <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: non-free
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -qq
    (cd "$work" && apt-get download -qq "${sources[@]}")
  fi
  dpkg-deb --fsys-tarfile "$work"/*.deb |
    tar -x -C "$work" ./usr/include ./usr/lib/x86_64-linux-gnu/libcudart_static.a
  mkdir -p "$dir/include" "$dir/lib"
  cp -R "$work/usr/include/." "$dir/include/"
  cp "$work/usr/lib/x86_64-linux-gnu/libcudart_static.a" "$dir/lib/"
}

rm -rf "$dir"
case "$tree" in
  11|12) from_wheels manylinux2014_x86_64 ;;
  12-aarch64) from_wheels manylinux2014_aarch64 ;;
  11-windows) from_wheels manylinux2014_x86_64 && windows_runtime ;;
  11-static) from_debian_non_free ;;
esac

grep -m1 'define CUDART_VERSION' "$dir/include/cuda_runtime_api.h" | sed 's/^/runtime-tree: /'
(cd "$dir" && ls -d lib/* bin/* 2>/dev/null || true) | sed 's/^/runtime-tree: /'
printf '%s\n' "$tree ${sources[*]}" > "$stamp"
