#!/usr/bin/env bash
# The release's container image as a GPU node runs it:
#   podman.sh ARCHIVE STANDIN_DRIVER FILES SCRATCH
# podman loads the OCI archive (release/image/make.py) into a store of
# this test's own and runs the image of this machine's architecture with
# no network: with no driver it prints the count line and exits 0; with
# the stand-in driver bind-mounted where the driver library lives, as the
# GPU container toolkit mounts the host's, release 11.0 passes the
# runtime's version check and 10.2 does not. Each Linux target's image
# holds, byte for byte, the program of that target's tarball in FILES. podman's configuration is this test's own
# (runc, vfs storage, no network, no registry), nothing of /etc's.
# Needs root and podman (Debian: podman, runc); skipped without them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/lib.sh"
. "$here/../common/driver-cases.sh"
model() { python3 "$here/../model" "$@"; }
[ $# -eq 4 ] || { echo "usage: $0 ARCHIVE STANDIN_DRIVER FILES SCRATCH" >&2; exit 2; }
archive=$(realpath "$1") driver=$(realpath "$2") files=$(realpath "$3") scratch=$4
if outside_namespaces; then
  [ "$(id -u)" -eq 0 ] || skip "the container test runs rootful podman"
  needs podman runc unshare
  # A process tree of our own, whose first process reaps podman's
  # monitors and whose end ends every process it left, and mounts of its
  # own; ended, it ends them all.
  in_namespaces "--pid --mount-proc --mount --propagation private" "$@"
fi
rm -rf "$scratch"
mkdir -p "$scratch/var-lib" "$scratch/var-lib-work"
scratch=$(realpath "$scratch")
# podman's locks (/dev/shm), run folders (/run) and the image cache it
# keeps under /var/lib/containers whatever its storage setting are this
# namespace's: /var/lib is seen as it is, written to in SCRATCH.
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /run
mount -t overlay overlay -o "lowerdir=/var/lib,upperdir=$scratch/var-lib,workdir=$scratch/var-lib-work" /var/lib

cat >"$scratch/containers.conf" <<CONF
[containers]
# Raising the open-file and process limits may not be permitted here.
default_ulimits = []
netns = "none"
log_driver = "k8s-file"
[engine]
runtime = "runc"
tmp_dir = "$scratch/tmp"
cgroup_manager = "cgroupfs"
events_logger = "file"
events_logfile_path = "$scratch/events.log"
[network]
network_config_dir = "$scratch/networks"
CONF
cat >"$scratch/storage.conf" <<CONF
[storage]
driver = "vfs"
graphroot = "$scratch/storage"
runroot = "$scratch/run"
CONF
: >"$scratch/registries.conf"
export CONTAINERS_CONF=$scratch/containers.conf CONTAINERS_STORAGE_CONF=$scratch/storage.conf \
       CONTAINERS_REGISTRIES_CONF=$scratch/registries.conf

version=$(basename "$archive" -oci.tar); version=${version#device-survey-}
image=localhost/device-survey:$version
# The commands of doc/containers.md, as they stand there, on the archive
# as it is named there.
recipe_doc=doc/containers.md
ln -s "$archive" "$scratch/$(basename "$archive")"
(cd "$scratch" && bash -c "$(recipe "podman load -i device-survey-$version-oci.tar")") >/dev/null ||
  fail "podman cannot load $(basename "$archive")"
status=0
(cd "$scratch" && bash -c "$(recipe "podman run --rm --network=none localhost/device-survey:$version </dev/null")") \
  >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] && [ "$(cat "$scratch/out")" = "CUDA device count: 0" ] ||
  fail "the documented run: status $status: $(cat "$scratch/out" "$scratch/err")"
status=0
(cd "$scratch" && bash -c "$(recipe "podman run --rm --network=none --ulimit host localhost/device-survey:$version </dev/null")") \
  >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 0 ] && [ "$(cat "$scratch/out")" = "CUDA device count: 0" ] ||
  fail "the documented run with --ulimit host: status $status: $(cat "$scratch/out" "$scratch/err")"

# Each driver case: the stand-in driver mounted where the image's loader
# looks, or none.
for entry in "${driver_cases[@]}"; do
  IFS='|' read -r what release error <<<"$entry"
  options=()
  [ -z "$release" ] ||
    options=(-v "$driver:/usr/lib/$(model target native triplet)/libcuda.so.1:ro" -e "STANDIN_DRIVER_VERSION=$release")
  status=0
  timeout 120 podman run --rm --network=none --pull=never --arch "$(model target native oci)" "${options[@]}" "$image" \
    </dev/null >"$scratch/out" 2>"$scratch/err" || status=$?
  [ "$status" -eq 0 ] || fail "$what: exit status $status: $(cat "$scratch/err")"
  [ "$(cat "$scratch/out")" = "CUDA device count: 0" ] || fail "$what: printed $(cat "$scratch/out")"
  [ "$(cat "$scratch/err")" = "$error" ] || fail "$what: said $(cat "$scratch/err"), not $error"
  echo "container: $what: as expected"
done

# Each image's program, read from the archive itself, against its
# target's tarball.
while read -r target oci windows; do
  [ "$windows" = false ] || continue
  tarball=$files/$(model files "$target" | sed -n 's/^TGZ //p')
  python3 - "$archive" "$tarball" "$oci" <<'PY' || fail "the $oci image's program is not $target's"
import io, json, sys, tarfile
archive, release, oci = tarfile.open(sys.argv[1]), tarfile.open(sys.argv[2], "r:gz"), sys.argv[3]
blob = lambda d: archive.extractfile("blobs/sha256/" + d.split(":")[1]).read()
index = json.loads(blob(json.loads(archive.extractfile("index.json").read())["manifests"][0]["digest"]))
image = next(m for m in index["manifests"] if m["platform"]["architecture"] == oci)
layer = json.loads(blob(image["digest"]))["layers"][0]["digest"]
program = tarfile.open(fileobj=io.BytesIO(blob(layer)), mode="r:gz").extractfile("usr/bin/device-survey").read()
wanted = next(m for m in release.getmembers() if m.name.endswith("/bin/device-survey"))
sys.exit(0 if program == release.extractfile(wanted).read() else 1)
PY
  echo "container: the $oci image holds $target's program"
done < <(model targets name oci windows)
