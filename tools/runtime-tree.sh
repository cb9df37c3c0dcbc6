#!/usr/bin/env bash
# Assemble a CUDA runtime tree from the official Python wheels, for building
# device-survey against a release other than the installed toolkit's:
#
#   tools/runtime-tree.sh RELEASE DIR     RELEASE is 11 or 12
#   cmake -S . -B build/cuda12 -DCUDAToolkit_ROOT=DIR
#
# DIR gets include/ (the runtime's headers with the crt/ headers they
# include) and lib/ (libcudart.so.N and, where the wheel has it,
# libcudart_static.a). A DIR already assembled for the same wheels is left
# as it is, so a CI run downloads each wheel once.
set -euo pipefail

usage() { echo "usage: $0 11|12 DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
release=$1
dir=$2

case "$release" in
  11) wheels=(nvidia-cuda-runtime-cu11==11.8.89 nvidia-cuda-nvcc-cu11==11.8.89) ;;
  12) wheels=(nvidia-cuda-runtime-cu12==12.9.79 nvidia-cuda-nvcc-cu12==12.9.86) ;;
  *) usage ;;
esac

stamp="$dir/.wheels"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${wheels[*]}" ]; then
  echo "runtime-tree: $dir already holds ${wheels[*]}"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 -m pip download --quiet --no-deps --only-binary=:all: \
  --platform manylinux2014_x86_64 --dest "$work/wheels" "${wheels[@]}"
for wheel in "$work"/wheels/*.whl; do
  python3 -m zipfile -e "$wheel" "$work/unpacked"
done

rm -rf "$dir"
mkdir -p "$dir/include" "$dir/lib"
runtime="$work/unpacked/nvidia/cuda_runtime"
nvcc="$work/unpacked/nvidia/cuda_nvcc"
cp -R "$runtime/include/." "$dir/include/"
cp -R "$nvcc/include/." "$dir/include/"
cp -R "$runtime/lib/." "$dir/lib/"
find "$dir" -name '__init__.py' -delete
find "$dir" -name '__pycache__' -prune -exec rm -rf {} +

grep -m1 'define CUDART_VERSION' "$dir/include/cuda_runtime_api.h" | sed 's/^/runtime-tree: /'
ls "$dir/lib" | sed 's/^/runtime-tree: lib\//'
printf '%s\n' "${wheels[*]}" > "$stamp"
