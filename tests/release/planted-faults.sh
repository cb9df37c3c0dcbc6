#!/usr/bin/env bash
# tools/check-release catches each fault planted in a copy of a release
# folder, naming the file, where SHA256SUMS is rewritten to match so that
# only the fault is wrong; the untouched folder passes:
#   planted-faults.sh DIST SCRATCH
# DIST is a folder make release wrote. The faults:
#   stray-doc      a stray file under share/doc/device-survey/ (tarball,
#                  .deb and .rpm)
#   deb-depends    the .deb declares Depends: libc6 (>= 2.36)
#   build-time     the tarball's members stamped with the time of packing
#   no-runtime     the CUDA runtime's section cut from the copyright file
#   wheel-tag      the x86-64 wheel tagged manylinux_2_28
#   image-extra    an extra file in both container images
#   eb-checksum    the aarch64 checksum in the easyconfig broken
#   deb-program    the .deb's program differs from the other formats' by a
#                  byte at its end
# and, checked as one build's package folder (--target, its programs run),
# the x86-64 files with
#   tgz-false      the tarball's program one that exits 1
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 DIST SCRATCH" >&2; exit 2; }
dist=$(cd "$1" && pwd) scratch=$2
check=$here/../../tools/check-release
needs dpkg-deb rpm rpmbuild rpm2cpio cpio readelf objdump
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
version=$(sed -n 's/^Version: //p' "$dist"/device-survey-*.buildinfo)
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$dist"/device-survey-*.buildinfo)
tgz=device-survey-$version-x86_64.tar.gz deb=device-survey_${version}_amd64.deb rpm=device-survey-$version-1.x86_64.rpm

out=$("$check" "$dist" 2>&1) || fail "the release folder as made fails: $out"

# FILE...: rewrites members of the x86-64 tarball in place with python:
# the code on standard input gets the member list `members` (TarInfo, data).
rewrite_tgz() {
  python3 - "$1/$tgz" "$epoch" <<EOF
import gzip, io, sys, tarfile, time
path, epoch = sys.argv[1], int(sys.argv[2])
with tarfile.open(path) as t:
    members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
$(cat)
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
    for m, data in members:
        if data is not None:
            m.size = len(data)
        t.addfile(m, io.BytesIO(data) if data is not None else None)
with open(path, "wb") as f:
    f.write(gzip.compress(out.getvalue(), mtime=0))
EOF
}

# FOLDER CODE: the .deb unpacked into FOLDER/deb, changed by CODE (shell,
# run there), and packed again with the commit's time.
rewrite_deb() {
  rm -rf "$scratch/deb"
  dpkg-deb -R "$1/$deb" "$scratch/deb"
  (cd "$scratch/deb" && eval "$2")
  SOURCE_DATE_EPOCH=$epoch dpkg-deb -Zxz --root-owner-group --build "$scratch/deb" "$1/$deb" >/dev/null
}

# FOLDER: the x86-64 .rpm made again from its own files and a stray one.
rewrite_rpm() {
  local root=$scratch/rpm/root top=$scratch/rpm/top
  rm -rf "$scratch/rpm"
  mkdir -p "$root" "$top"
  rpm2cpio "$1/$rpm" | (cd "$root" && cpio -idm --quiet)
  echo stray >"$root/usr/share/doc/device-survey/stray"
  cat >"$scratch/rpm/recipe" <<RECIPE
Name: device-survey
Version: $version
Release: 1
Summary: planted
License: MIT AND LicenseRef-NVIDIA-CUDA-EULA
%description
planted
%install
cp -a $root/. %{buildroot}/
%files
%defattr(-,root,root,-)
/usr/bin/device-survey
/usr/share/man/man1/device-survey.1.gz
%dir /usr/share/doc/device-survey
/usr/share/doc/device-survey/changelog.gz
/usr/share/doc/device-survey/copyright
/usr/share/doc/device-survey/stray
RECIPE
  HOME=$scratch/rpm SOURCE_DATE_EPOCH=$epoch rpmbuild --dbpath "$scratch/rpm/db" -bb --quiet \
    --define "_topdir $top" --define "use_source_date_epoch_as_buildtime 1" \
    --define "clamp_mtime_to_source_date_epoch 1" --define "__strip /bin/true" --define "debug_package %{nil}" \
    --target x86_64 "$scratch/rpm/recipe" >/dev/null 2>&1 || fail "cannot make the planted .rpm"
  cp "$top"/RPMS/x86_64/*.rpm "$1/$rpm"
}

# NAME: a copy of DIST with the fault NAME planted, SHA256SUMS made true.
plant() {
  local folder=$scratch/$1
  cp -a "$dist" "$folder"
  case "$1" in
  stray-doc)
    rewrite_tgz "$folder" <<'EOF'
stray = tarfile.TarInfo(members[0][0].name.split("/")[0] + "/share/doc/device-survey/stray")
stray.mtime, stray.mode = epoch, 0o644
members.append((stray, b"stray\n"))
EOF
    rewrite_deb "$folder" 'echo stray >usr/share/doc/device-survey/stray'
    rewrite_rpm "$folder"
    ;;
  deb-depends) rewrite_deb "$folder" 'sed -i "s/^Depends: .*/Depends: libc6 (>= 2.36)/" DEBIAN/control' ;;
  deb-program) rewrite_deb "$folder" 'printf x >>usr/bin/device-survey' ;;
  tgz-false)
    rewrite_tgz "$folder" <<'EOF'
for i, (m, data) in enumerate(members):
    if m.name.endswith("/bin/device-survey"):
        members[i] = (m, open("/bin/false", "rb").read())
EOF
    ;;
  build-time)
    rewrite_tgz "$folder" <<'EOF'
for m, _ in members:
    m.mtime = int(time.time())
EOF
    ;;
  no-runtime)
    rewrite_tgz "$folder" <<'EOF'
for i, (m, data) in enumerate(members):
    if m.name.endswith("/copyright"):
        members[i] = (m, data.split(b"\n\nFiles: usr/bin/device-survey")[0] + b"\n")
EOF
    ;;
  wheel-tag)
    local whl
    whl=$(cd "$folder" && ls device_survey-*manylinux*x86_64*.whl)
    python3 - "$folder/$whl" "$folder/device_survey-$version-py3-none-manylinux_2_28_x86_64.whl" <<'EOF'
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as old, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as new:
    for info in old.infolist():
        data = old.read(info)
        if info.filename.endswith(".dist-info/WHEEL"):
            data = re.sub(rb"(?m)^Tag: .*\n", b"", data) + b"Tag: py3-none-manylinux_2_28_x86_64\n"
        new.writestr(info, data)
EOF
    # The bill of materials names the file as it is now named, and its sum.
    sed -i -e "s/$whl/device_survey-$version-py3-none-manylinux_2_28_x86_64.whl/" \
      -e "s/$(sha256sum <"$folder/$whl" | cut -d' ' -f1)/$(sha256sum <"$folder/device_survey-$version-py3-none-manylinux_2_28_x86_64.whl" | cut -d' ' -f1)/" \
      "$folder/device-survey-$version.spdx.json"
    rm "$folder/$whl"
    ;;
  image-extra)
    python3 - "$folder/device-survey-$version-oci.tar" "$epoch" <<'EOF'
import gzip, hashlib, io, json, sys, tarfile
path, epoch = sys.argv[1], int(sys.argv[2])
with tarfile.open(path) as t:
    blobs = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
def blob(digest): return blobs["blobs/sha256/" + digest.split(":")[1]]
def put(data):
    digest = hashlib.sha256(data).hexdigest()
    blobs["blobs/sha256/" + digest] = data
    return "sha256:" + digest, len(data)
index = json.loads(blobs["index.json"])
inner = json.loads(blob(index["manifests"][0]["digest"]))
for entry in inner["manifests"]:
    manifest = json.loads(blob(entry["digest"]))
    config = json.loads(blob(manifest["config"]["digest"]))
    layer = tarfile.open(fileobj=io.BytesIO(gzip.decompress(blob(manifest["layers"][0]["digest"]))))
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as new:
        for m in layer.getmembers():
            new.addfile(m, layer.extractfile(m) if m.isfile() else None)
        extra = tarfile.TarInfo("usr/share/doc/device-survey/extra")
        extra.mtime, extra.mode, extra.size = epoch, 0o644, 6
        new.addfile(extra, io.BytesIO(b"extra\n"))
    config["rootfs"]["diff_ids"] = ["sha256:" + hashlib.sha256(out.getvalue()).hexdigest()]
    manifest["layers"][0]["digest"], manifest["layers"][0]["size"] = put(gzip.compress(out.getvalue(), mtime=0))
    manifest["config"]["digest"], manifest["config"]["size"] = put(json.dumps(config).encode())
    entry["digest"], entry["size"] = put(json.dumps(manifest).encode())
index["manifests"][0]["digest"], index["manifests"][0]["size"] = put(json.dumps(inner).encode())
blobs["index.json"] = json.dumps(index).encode()
with tarfile.open(path, "w") as t:
    for name, data in sorted(blobs.items()):
        info = tarfile.TarInfo(name)
        info.size = len(data)
        t.addfile(info, io.BytesIO(data))
EOF
    ;;
  eb-checksum)
    # The first digit turned into another, whichever digit it was.
    local eb=$folder/device-survey-$version.eb sum
    sum=$(sed -n "s/^ *'device-survey-$version-aarch64.tar.gz': '\([0-9a-f]\{64\}\)',\?$/\1/p" "$eb")
    [ -n "$sum" ] || fail "$eb: no aarch64 checksum to break"
    case $sum in 0*) sed -i "s/$sum/1${sum#?}/" "$eb" ;; *) sed -i "s/$sum/0${sum#?}/" "$eb" ;; esac
    ;;
  esac
  # The easyconfig follows a rewritten tarball, but where its checksum is
  # the fault; the bill of materials follows every rewritten file, and the
  # repositories the rewritten packages.
  local file old new
  # FILE's sha256 in DIST and in the folder, as $old and $new.
  sums() { old=$(sha256sum <"$dist/${1##*/}" | cut -d' ' -f1) new=$(sha256sum <"$1" | cut -d' ' -f1); }
  if [ "$1" != eb-checksum ]; then
    for file in "$folder"/device-survey-"$version"-*.tar.gz; do
      sums "$file"
      sed -i "s/$old/$new/" "$folder/device-survey-$version.eb"
    done
  fi
  for file in "$folder"/*; do
    [ -f "$file" ] && [ -f "$dist/${file##*/}" ] || continue
    sums "$file"
    [ "$old" = "$new" ] || sed -i "s/$old/$new/" "$folder/device-survey-$version.spdx.json"
  done
  # A rewritten SHA256SUMS is not what a signature in the folder signed.
  rm -f "$folder/SHA256SUMS.asc" "$folder/device-survey-archive-key.asc"
  SOURCE_DATE_EPOCH=$epoch "$here/../../tools/make-repos.sh" "$folder" 2>/dev/null
  (cd "$folder" && sha256sum $(find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name '*.asc' -printf '%f\n' | sort) >SHA256SUMS)
}

# fault | the file check-release must name | the promise it must say
cases=(
  "stray-doc|$tgz|holds exactly"
  "stray-doc|$deb|holds exactly"
  "stray-doc|$rpm|holds exactly"
  "deb-depends|$deb|Depends is exactly libc6 (>= 2.17)"
  "build-time|$tgz|every member's time is the commit's ($epoch)"
  "no-runtime|$tgz|its copyright file has the text of each licence it declares"
  "wheel-tag|device_survey-$version-py3-none-manylinux_2_28_x86_64.whl|its WHEEL file's tags are py3-none-manylinux2014_x86_64, py3-none-manylinux_2_17_x86_64"
  "wheel-tag|device_survey-$version-py3-none-manylinux_2_28_x86_64.whl|its name's platform tags are manylinux2014_x86_64.manylinux_2_17_x86_64"
  "image-extra|device-survey-$version-oci.tar (amd64)|holds exactly the program, glibc's"
  "image-extra|device-survey-$version-oci.tar (arm64)|holds exactly the program, glibc's"
  "eb-checksum|device-survey-$version.eb|the checksum of device-survey-$version-aarch64.tar.gz is that file's"
  "deb-program|$deb|its program is the same file as"
)
# The files each fault touches, one grep pattern a line.
declare -A files=(
  [stray-doc]="check-release: $tgz:
check-release: $deb:
check-release: $rpm:" [deb-depends]="check-release: $deb:" [build-time]="check-release: $tgz:"
  [no-runtime]="check-release: $tgz:" [wheel-tag]="manylinux_2_28_x86_64.whl:
manylinux_2_17_x86_64.whl: is in the release: missing" [image-extra]="-oci.tar ("
  [eb-checksum]="check-release: device-survey-$version.eb:" [deb-program]="check-release: $deb:"
  [tgz-false]="check-release: $tgz:"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name file promise <<<"$entry"
  [ -d "$scratch/$name" ] || plant "$name"
  status=0
  out=$("$check" "$scratch/$name" 2>&1) || status=$?
  [ "$status" -eq 1 ] || fail "$name: check-release gave status $status: $out"
  grep -F -q -- "check-release: $file: $promise" <<<"$out" || fail "$name: check-release did not say '$file: $promise': $out"
  # Nothing else is wrong in the folder: another file named is a fault of
  # the planting, or a check that sees more than it should.
  others=$(grep -v -F -e ': as promised' -e 'broken promise(s)' <<<"$out" | grep -v -F -e "${files[$name]}" || true)
  [ -z "$others" ] || fail "$name: check-release found more than the planted fault: $others"
  echo "planted $name: check-release names $file"
done
# The copy made from the commit's files with nothing planted passes too.
cp -a "$dist" "$scratch/untouched"
out=$("$check" "$scratch/untouched" 2>&1) || fail "the untouched copy fails: $out"

# One build's package folder: the x86-64 target's files, their programs
# run here.
build_check() {
  local folder=$scratch/$1-build
  rm -rf "$folder"
  mkdir "$folder"
  cp "$scratch/$1/$tgz" "$scratch/$1/$deb" "$scratch/$1/$rpm" "$scratch/$1"/device_survey-*x86_64*.whl "$folder"
  SOURCE_DATE_EPOCH=$epoch "$check" --target x86_64 --ceiling 2.17 --runtime 11.8 --formats TGZ,DEB,RPM,WHL \
    --run "$folder" 2>&1
}
out=$(build_check untouched) || fail "the untouched x86-64 files fail as a build's: $out"
plant tgz-false
status=0
out=$(build_check tgz-false) || status=$?
[ "$status" -eq 1 ] || fail "tgz-false: check-release gave status $status: $out"
grep -F -q -- "check-release: $tgz: its program exits 0: exit status 1" <<<"$out" ||
  fail "tgz-false: check-release did not say that the program fails: $out"
others=$(grep -v -F -e ': as promised' -e 'broken promise(s)' <<<"$out" | grep -v -F -e "${files[tgz-false]}" || true)
[ -z "$others" ] || fail "tgz-false: check-release found more than the planted fault: $others"
echo "planted tgz-false: check-release --target names $tgz"
echo "check-release: every planted fault named; the untouched folder passes"
