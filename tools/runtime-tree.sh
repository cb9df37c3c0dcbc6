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
#               component is added beside the machine's own main entry if
#               apt lacks it; needs root)
#
# Every file comes through tools/fetch.sh, checked against its pinned
# sha256 in tools/inputs.lock, into DOWNLOADS (default build/downloads).
# DIR gets include/ (the runtime's headers with the crt/ headers they
# include, and the driver API's cuda.h) and lib/ (the runtime libraries the
# source has). A DIR already assembled from the same sources is left as it
# is, so a CI run downloads each package once.
set -euo pipefail

usage() { echo "usage: $0 11|12|12-aarch64|11-windows|11-static DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
tree=$1
dir=$2

here=$(cd "$(dirname "$0")" && pwd)
downloads=${DOWNLOADS:-$here/../build/downloads}
cu11=(nvidia_cuda_runtime_cu11-11.8.89-py3-none-manylinux2014_x86_64.whl
      nvidia_cuda_nvcc_cu11-11.8.89-py3-none-manylinux2014_x86_64.whl)
case "$tree" in
  11) sources=("${cu11[@]}") ;;
  11-windows) sources=("${cu11[@]}" nvidia_cuda_runtime_cu11-11.8.89-py3-none-win_amd64.whl) ;;
  12) sources=(nvidia_cuda_runtime_cu12-12.9.79-py3-none-manylinux2014_x86_64.manylinux_2_17_x86_64.whl
               nvidia_cuda_nvcc_cu12-12.9.86-py3-none-manylinux2010_x86_64.manylinux_2_12_x86_64.whl) ;;
  12-aarch64) sources=(nvidia_cuda_runtime_cu12-12.9.79-py3-none-manylinux2014_aarch64.manylinux_2_17_aarch64.whl
                       nvidia_cuda_nvcc_cu12-12.9.86-py3-none-manylinux2014_aarch64.manylinux_2_17_aarch64.whl) ;;
  11-static) sources=("nvidia-cuda-dev_11.8.89~11.8.0-5~deb12u1_amd64.deb") ;;
  *) usage ;;
esac

stamp="$dir/.sources"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$tree ${sources[*]}" ]; then
  echo "runtime-tree: $dir already holds ${sources[*]}"
  exit 0
fi

"$here/fetch.sh" "$downloads" "${sources[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Linux wheels: nvidia/cuda_runtime and nvidia/cuda_nvcc, each with
# include/ and lib/.
from_wheels() {
  for wheel in "$@"; do
    python3 -m zipfile -e "$downloads/$wheel" "$work/unpacked"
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
  python3 -m zipfile -e "$downloads/$1" "$work/windows"
  rm -rf "$dir/lib"
  mkdir -p "$dir/bin"
  cp "$work"/windows/nvidia/cuda_runtime/bin/cudart64_*.dll "$dir/bin/"
  cp "$work"/windows/*.dist-info/License.txt "$dir/License.txt"
}

# Debian's toolkit package, unpacked, not installed: its headers and the
# static runtime (the shared one lives in another package).
from_debian() {
  dpkg-deb --fsys-tarfile "$downloads/$1" |
    tar -x -C "$work" ./usr/include ./usr/lib/x86_64-linux-gnu/libcudart_static.a
  mkdir -p "$dir/include" "$dir/lib"
  cp -R "$work/usr/include/." "$dir/include/"
  cp "$work/usr/lib/x86_64-linux-gnu/libcudart_static.a" "$dir/lib/"
}

rm -rf "$dir"
case "$tree" in
  11|12|12-aarch64) from_wheels "${sources[@]}" ;;
  11-windows) from_wheels "${sources[@]:0:2}" && windows_runtime "${sources[2]}" ;;
  11-static) from_debian "${sources[0]}" ;;
esac

grep -m1 'define CUDART_VERSION' "$dir/include/cuda_runtime_api.h" | sed 's/^/runtime-tree: /'
(cd "$dir" && ls -d lib/* bin/* 2>/dev/null || true) | sed 's/^/runtime-tree: /'
printf '%s\n' "$tree ${sources[*]}" > "$stamp"
