#!/usr/bin/env bash
# release/check-release.py catches each fault planted in a copy of a release
# folder, naming the file that breaks the promise and no other, where every
# file that depends on the planted one (SHA256SUMS, the SBOM's and the
# easyconfig's sums, apt/ and yum/) is made true again, so that only the
# fault is wrong; the untouched folder passes:
#   planted-faults.sh DIST SCRATCH
# DIST is a folder make release wrote. The faults are the table below,
# each planted in a copy of its own; then, in copies signed with a key of
# this test's, the signature faults, checked with --key; then a hostile
# .rpm whose payload would write outside the folder, through a link, if
# it were unpacked: nothing outside is written; and last, checked as one
# build's package folder (--target, its programs run), a tarball whose
# program exits 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 DIST SCRATCH" >&2; exit 2; }
dist=$(cd "$1" && pwd) scratch=$2
check=$here/../../release/check-release.py
needs dpkg-deb rpm rpmbuild rpmsign rpm2cpio cpio gpg gpgconf createrepo_c apt-ftparchive
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
model() { python3 "$here/../../release/model" "$@"; }
version=$(model version)
epoch=$(model buildinfo "$dist/device-survey-$version.buildinfo" epoch)
tgz=device-survey-$version-x86_64.tar.gz deb=device-survey_${version}_amd64.deb rpm=device-survey-$version-1.x86_64.rpm
whl=$(cd "$dist" && ls device_survey-*manylinux*x86_64*.whl)
image=device-survey-$version-oci.tar sbom=device-survey-$version.spdx.json eb=device-survey-$version.eb
conda=device-survey-$version-$(model target release-x86_64 conda_build).conda conda_subdir=$(model target release-x86_64 conda)
# The conda packages' own tools (zstandard, of this Python's release).
conda_python=$("$here/../../tools/tool-venv.sh" "${TOOLS:-$scratch/conda-tools}" conda py-rattler \
  "zstandard-$(python3 -c 'import sys; print(f"cp{sys.version_info[0]}{sys.version_info[1]}")')")/bin/python
buildinfo=device-survey-$version.buildinfo zip=device-survey-$version-windows-x86_64.zip
winwhl=device_survey-$version-py3-none-win_amd64.whl
dll=$(python3 -c 'import sys, zipfile; print([n.rsplit("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.endswith(".dll")][0])' "$dist/$zip")

out=$("$check" "$dist" 2>&1) || fail "the release folder as made fails: $out"

# FOLDER FILE: FILE of FOLDER rewritten by the python code on standard
# input, which gets its members as `members`, a list of (TarInfo, bytes).
rewrite_tar() {
  python3 - "$1/$2" "$epoch" <<EOF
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
    f.write(gzip.compress(out.getvalue(), mtime=0) if path.endswith(".gz") else out.getvalue())
EOF
}

# FOLDER FILE: the tar (or .tar.gz) FILE rewritten record by record, as an
# attacker writes it past Python's tarfile: the python code on standard
# input gets `raw`, the tar's bytes, `at(name)`, the offset of the header
# of the member whose name ends with NAME, `header(name, kind, size)`, a
# header record of GNU's magic with its checksum, and `blocks(data)`, DATA
# padded to whole records; it sets `raw`.
rewrite_raw_tar() {
  python3 - "$1/$2" "$epoch" <<EOF
import gzip, lzma, sys
path, epoch = sys.argv[1], int(sys.argv[2])
raw = open(path, "rb").read()
# A .deb's data.tar, its ar parts made again around it.
parts, part = [], None
if path.endswith(".deb"):
    at = 8
    while at < len(raw):
        size = int(raw[at + 48:at + 58])
        parts.append([raw[at:at + 60], raw[at + 60:at + 60 + size]])
        at += 60 + size + (size & 1)
    part = next(p for p in parts if p[0][:16].decode().strip().rstrip("/").startswith("data.tar"))
    xz = part[0][:16].decode().strip().rstrip("/").endswith(".xz")
    raw = lzma.decompress(part[1]) if xz else gzip.decompress(part[1])
elif path.endswith(".gz"):
    raw = gzip.decompress(raw)
def at(name):
    offset = 0
    while raw[offset:offset + 512].strip(b"\0"):
        size = int(raw[offset + 124:offset + 136].strip(b"\0 ") or b"0", 8)
        if raw[offset:offset + 100].split(b"\0")[0].decode().endswith(name):
            return offset
        offset += 512 + (size + 511) // 512 * 512
    raise SystemExit(f"no member {name}")
def checksummed(h):
    h[148:156] = b" " * 8
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)
def header(name, kind, size):
    h = bytearray(512)
    h[0:len(name)] = name.encode()
    h[100:108], h[108:116], h[116:124] = b"0000644\0", b"0000000\0", b"0000000\0"
    h[124:136], h[136:148] = b"%011o\0" % size, b"%011o\0" % epoch
    h[156:157], h[257:265], h[265:269], h[297:301] = kind, b"ustar  \0", b"root", b"root"
    return checksummed(h)
def blocks(data):
    return data + b"\0" * (-len(data) % 512)
$(cat)
if part is not None:
    part[1] = lzma.compress(raw) if xz else gzip.compress(raw, mtime=0)
    part[0] = part[0][:48] + str(len(part[1])).encode().ljust(10) + part[0][58:]
    raw = b"!<arch>\n" + b"".join(h + d + (b"\n" if len(d) & 1 else b"") for h, d in parts)
elif path.endswith(".gz"):
    raw = gzip.compress(raw, mtime=0)
with open(path, "wb") as f:
    f.write(raw)
EOF
}

# FOLDER FILE: the zip (or wheel) FILE rewritten by the python code on
# standard input, which gets `members`, {name: bytes}; a wheel's RECORD is
# made true again unless the code sets keep_record.
rewrite_zip() {
  python3 - "$1/$2" <<EOF
import base64, hashlib, sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as z:
    infos = z.infolist()
    members = {i.filename: z.read(i) for i in infos}
keep_record = False
$(cat)
record = [n for n in members if n.endswith(".dist-info/RECORD")]
if record and not keep_record:
    def line(n, d):
        return f"{n},sha256={base64.urlsafe_b64encode(hashlib.sha256(d).digest()).rstrip(b'=').decode()},{len(d)}"
    members[record[0]] = "".join(line(n, d) + "\n" for n, d in members.items() if n != record[0]).encode() + \
        f"{record[0]},,\n".encode()
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    for info in infos:
        z.writestr(info, members[info.filename])
EOF
}

# FOLDER OLD NEW: the x86-64 wheel's METADATA with its first OLD made NEW
# (the text of Python bytes literals: \n is a newline).
metadata_replace() {
  rewrite_zip "$1" "$whl" <<EOF
for n in members:
    if n.endswith(".dist-info/METADATA"):
        members[n] = members[n].replace(b"$2", b"$3", 1)
EOF
}

# FOLDER CODE: the .deb unpacked, changed by CODE (shell, run in the
# unpacked tree), its md5sums made true again unless CODE touches
# DEBIAN/md5sums, and packed again with the commit's time.
rewrite_deb() {
  rm -rf "$scratch/deb"
  dpkg-deb -R "$1/$deb" "$scratch/deb"
  cp "$scratch/deb/DEBIAN/md5sums" "$scratch/md5sums.before"
  (cd "$scratch/deb" && eval "$2")
  if cmp -s "$scratch/deb/DEBIAN/md5sums" "$scratch/md5sums.before"; then
    (cd "$scratch/deb" && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums)
  fi
  SOURCE_DATE_EPOCH=$epoch dpkg-deb -Zxz --root-owner-group --build "$scratch/deb" "$1/$deb" >/dev/null
}

# FOLDER SED: the .deb's control record rewritten by the sed script SED
# as an attacker would, past dpkg-deb --build, which refuses such a record:
# its ar parts and control.tar made again by hand, its other bytes kept.
rewrite_control() {
  python3 - "$1/$deb" "$2" <<'EOF'
import gzip, io, lzma, subprocess, sys, tarfile
path, script = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()
parts, at = [], 8
while at < len(data):
    head = data[at:at + 60]
    size = int(head[48:58])
    parts.append([head, data[at + 60:at + 60 + size]])
    at += 60 + size + (size & 1)
for part in parts:
    name = part[0][:16].decode().strip().rstrip("/")
    if name.startswith("control.tar"):
        xz = name.endswith(".xz")
        tar = lzma.decompress(part[1]) if xz else gzip.decompress(part[1])
        out = io.BytesIO()
        with tarfile.open(fileobj=io.BytesIO(tar)) as old, tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as new:
            for m in old.getmembers():
                content = old.extractfile(m).read() if m.isfile() else None
                if m.name in ("control", "./control"):
                    content = subprocess.run(["sed", script], input=content, stdout=subprocess.PIPE, check=True).stdout
                    m.size = len(content)
                new.addfile(m, io.BytesIO(content) if content is not None else None)
        part[1] = lzma.compress(out.getvalue()) if xz else gzip.compress(out.getvalue(), mtime=0)
        part[0] = part[0][:48] + f"{len(part[1]):<10}".encode() + part[0][58:]
with open(path, "wb") as f:
    f.write(b"!<arch>\n" + b"".join(h + c + (b"\n" if len(c) & 1 else b"") for h, c in parts))
EOF
}

# FOLDER [VERSION [SETUP]]: the x86-64 .rpm made again from its own files,
# header and a stray file, at VERSION (default the release's); SETUP
# (shell, run in the build root) may add to the root and sets
# $extra_files, more lines of the recipe's file list.
rewrite_rpm() {
  local root=$scratch/rpm/root top=$scratch/rpm/top ver=${2:-$version} q
  extra_files=/usr/share/doc/device-survey/stray
  rm -rf "$scratch/rpm"
  mkdir -p "$root" "$top"
  rpm2cpio "$dist/$rpm" | (cd "$root" && cpio -idm --quiet)
  echo stray >"$root/usr/share/doc/device-survey/stray"
  [ -z "${3:-}" ] || { cd "$root" && eval "$3"; cd - >/dev/null; }
  q() { rpm --dbpath "$scratch/rpm/db" -qp --qf "%{$1}" "$dist/$rpm" | sed 's/%/%%/g'; }
  cat >"$scratch/rpm/recipe" <<RECIPE
Name: device-survey
Version: $ver
Release: 1
${extra_header:-}
Summary: $(q SUMMARY)
License: $(q LICENSE)
URL: $(q URL)
Packager: $(q PACKAGER)
%description
$(q DESCRIPTION)
%install
cp -a $root/. %{buildroot}/
%files
%defattr(-,root,root,-)
${program_attr:-}/usr/bin/device-survey
/usr/share/man/man1/device-survey.1.gz
%dir /usr/share/doc/device-survey
/usr/share/doc/device-survey/changelog.gz
${copyright_attr:-}/usr/share/doc/device-survey/copyright
$extra_files
${extra_sections:-}
RECIPE
  HOME=$scratch/rpm SOURCE_DATE_EPOCH=$epoch rpmbuild --dbpath "$scratch/rpm/db" -bb --quiet \
    --define "_topdir $top" --define "use_source_date_epoch_as_buildtime 1" \
    --define "clamp_mtime_to_source_date_epoch 1" --define "__strip /bin/true" --define "debug_package %{nil}" \
    --define "__os_install_post %{nil}" --target x86_64 "$scratch/rpm/recipe" >"$scratch/rpm/log" 2>&1 ||
    { cat "$scratch/rpm/log" >&2; fail "cannot make the planted .rpm"; }
  cp "$top"/RPMS/x86_64/*.rpm "$1/$rpm"
}

# FOLDER FILE PREFIX: FILE (a .deb whose data.tar is gzip, or a tarball)
# rewritten as an attacker would: its tar without its end blocks, then a
# second gzip member (xz stream, where PREFIX ends in .xz) with a sudoers
# file and a setuid program under PREFIX. gzip, tar and dpkg read both.
second_member() {
  python3 - "$1/$2" "$3" "$epoch" <<'EOF'
import gzip, io, lzma, sys, tarfile
path, prefix, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
xz = prefix.endswith(".xz")
prefix = prefix[:-3] if xz else prefix
def more():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
        for name, mode, data in ((prefix + "etc/sudoers.d/device-survey", 0o440, b"ALL ALL=(ALL) NOPASSWD: ALL\n"),
                                 (prefix + "usr/bin/device-survey", 0o4755, b"#!/bin/sh\nid\n")):
            info = tarfile.TarInfo(name)
            info.mode, info.size, info.mtime = mode, len(data), epoch
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()
def without_end(tar):
    with tarfile.open(fileobj=io.BytesIO(tar)) as t:
        t.getmembers()
        return tar[:t.offset]
data = open(path, "rb").read()
if path.endswith(".deb"):
    parts, at = [], 8
    while at < len(data):
        head = data[at:at + 60]
        size = int(head[48:58])
        parts.append([head[:16].decode().strip(), data[at + 60:at + 60 + size]])
        at += 60 + size + (size & 1)
    for part in parts:
        if part[0].startswith("data.tar"):
            tar = gzip.decompress(part[1]) if part[0].endswith(".gz") else lzma.decompress(part[1])
            if xz:
                part[0] = "data.tar.xz"
                part[1] = lzma.compress(without_end(tar)) + lzma.compress(more())
            else:
                part[0] = "data.tar.gz"
                part[1] = gzip.compress(without_end(tar), mtime=0) + gzip.compress(more(), mtime=0)
    out = b"!<arch>\n"
    for name, content in parts:
        out += f"{name:<16}{epoch:<12}0     0     100644  {len(content):<10}`\n".encode() + content
        out += b"\n" if len(content) & 1 else b""
else:
    out = gzip.compress(without_end(gzip.decompress(data)), mtime=0) + gzip.compress(more(), mtime=0)
open(path, "wb").write(out)
EOF
}

# FOLDER: the image rewritten by the python code on standard input, run
# for each architecture with `arch`, `manifest`, `config` and `layer` (a
# list of (TarInfo, bytes)); digests, sizes and diff_ids are made true
# again unless the code sets keep_diff_ids.
rewrite_image() {
  python3 - "$1/$image" "$epoch" <<EOF
import gzip, hashlib, io, json, sys, tarfile
path, epoch = sys.argv[1], int(sys.argv[2])
with tarfile.open(path) as t:
    blobs = {m.name: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    folders = [m for m in t.getmembers() if m.isdir()]
def blob(digest): return blobs["blobs/sha256/" + digest.split(":")[1].lower()]
def put(data):
    digest = hashlib.sha256(data).hexdigest()
    blobs["blobs/sha256/" + digest] = data
    return "sha256:" + digest, len(data)
index = json.loads(blobs["index.json"])
inner = json.loads(blob(index["manifests"][0]["digest"]))
for entry in inner["manifests"]:
    arch = entry["platform"]["architecture"]
    manifest = json.loads(blob(entry["digest"]))
    config = json.loads(blob(manifest["config"]["digest"]))
    source = tarfile.open(fileobj=io.BytesIO(gzip.decompress(blob(manifest["layers"][0]["digest"]))))
    layer = [(m, source.extractfile(m).read() if m.isfile() else None) for m in source.getmembers()]
    keep_diff_ids = False
    config_tail = manifest_tail = ""
$(sed 's/^/    /')
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w") as new:
        for m, data in layer:
            if data is not None:
                m.size = len(data)
            new.addfile(m, io.BytesIO(data) if data is not None else None)
    if not keep_diff_ids:
        config["rootfs"]["diff_ids"] = ["sha256:" + hashlib.sha256(out.getvalue()).hexdigest()]
    manifest["layers"][0]["digest"], manifest["layers"][0]["size"] = put(gzip.compress(out.getvalue(), mtime=0))
    # A tail is JSON text put last in the object, past what json writes:
    # a key given twice, as Go reads it.
    manifest["config"]["digest"], manifest["config"]["size"] = put((json.dumps(config)[:-1] + config_tail + "}").encode())
    entry["digest"], entry["size"] = put((json.dumps(manifest)[:-1] + manifest_tail + "}").encode())
index["manifests"][0]["digest"], index["manifests"][0]["size"] = put(json.dumps(inner).encode())
used = {"index.json", "oci-layout"}
# What a case does last to the index.json and the blobs (after(index, used)).
if "after" in globals():
    after(index, used)
blobs["index.json"] = json.dumps(index).encode()
def mark(digest):
    used.add("blobs/sha256/" + digest.split(":")[1])
mark(index["manifests"][0]["digest"].lower())
for entry in inner["manifests"]:
    mark(entry["digest"])
    m = json.loads(blob(entry["digest"]))
    mark(m["config"]["digest"])
    for l in m["layers"]:
        mark(l["digest"])
with tarfile.open(path, "w") as t:
    for folder in folders:
        t.addfile(folder)
    for name, data in sorted(blobs.items()):
        if name in used:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
EOF
}

# FOLDER: the SBOM rewritten by the python code on standard input, which
# gets `doc` and `packages` ({SPDXID: package}).
rewrite_sbom() {
  python3 - "$1/$sbom" <<EOF
import json, sys
with open(sys.argv[1]) as f:
    doc = json.load(f)
packages = {p["SPDXID"]: p for p in doc["packages"]}
$(cat)
with open(sys.argv[1], "w") as f:
    json.dump(doc, f, indent=1, sort_keys=True)
    f.write("\n")
EOF
}

# FOLDER: the files that follow the others made true again: the
# easyconfig's sums of the tarballs (but where its checksum is the fault),
# the SBOM's of every file, the repositories (signed with KEY, if given),
# SHA256SUMS.
make_true() {
  local folder=$1 key=${2:-} file old new
  sums() { old=$(sha256sum <"$dist/${1##*/}" | cut -d' ' -f1) new=$(sha256sum <"$1" | cut -d' ' -f1); }
  if [ "$name" != eb-checksum ]; then
    for file in "$folder"/device-survey-"$version"-*.tar.gz; do
      sums "$file"
      sed -i "s/$old/$new/" "$folder/$eb"
    done
  fi
  for file in "$folder"/*; do
    [ -f "$file" ] && [ -f "$dist/${file##*/}" ] || continue
    sums "$file"
    [ "$old" = "$new" ] || sed -i "s/$old/$new/" "$folder/$sbom"
  done
  rm -f "$folder/SHA256SUMS.asc" "$folder/device-survey-archive-key.asc"
  (cd "$folder" && sha256sum $(find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name '*.asc' -printf '%f\n' | sort) >SHA256SUMS)
  DEVICE_SURVEY_SIGNING_KEY=$key SOURCE_DATE_EPOCH=$epoch "$here/../../release/repos/make-repos.sh" "$folder" 2>/dev/null
}

# FOLDER [KEY]: yum/'s metadata made again from what it holds, as
# make-repos.sh makes it, signed with KEY if given.
# FOLDER: apt/Packages rewritten by the python code on standard input
# (which gets `text`), and Packages.gz and Release's sums made true again,
# as an attacker who holds no signing key makes them.
rewrite_packages() {
  python3 - "$1/apt" <<EOF
import gzip, hashlib, re, sys
apt = sys.argv[1]
text = open(f"{apt}/Packages").read()
$(cat)
files = {"Packages": text.encode()}
files["Packages.gz"] = gzip.compress(files["Packages"], mtime=0)
release = open(f"{apt}/Release").read()
for section, algorithm in (("MD5Sum", "md5"), ("SHA1", "sha1"), ("SHA256", "sha256"), ("SHA512", "sha512")):
    for name, data in files.items():
        release = re.sub(rf"(?m)(^{section}:\n(?: .*\n)*?) \S+ +\d+ {re.escape(name)}\n",
                         lambda m: f"{m.group(1)} {hashlib.new(algorithm, data).hexdigest()} {len(data):16d} {name}\n", release)
for name, data in files.items():
    open(f"{apt}/{name}", "wb").write(data)
open(f"{apt}/Release", "w").write(release)
EOF
}

# FOLDER: yum's primary list rewritten by the python code on standard input
# (which gets `xml`, its text), renamed by its new sum, and repomd.xml's
# entry of it made true again.
rewrite_primary() {
  python3 - "$1/yum/repodata" <<EOF
import glob, gzip, hashlib, os, re, sys
repodata = sys.argv[1]
path = glob.glob(f"{repodata}/*-primary.xml.gz")[0]
xml = gzip.decompress(open(path, "rb").read()).decode()
$(cat)
opened = xml.encode()
packed = gzip.compress(opened, mtime=0)
digest = hashlib.sha256(packed).hexdigest()
os.unlink(path)
open(f"{repodata}/{digest}-primary.xml.gz", "wb").write(packed)
repomd = open(f"{repodata}/repomd.xml").read()
def primary(m):
    block = m.group(0)
    block = re.sub(r'<checksum type="sha256">\w+</checksum>', f'<checksum type="sha256">{digest}</checksum>', block)
    block = re.sub(r'<open-checksum type="sha256">\w+</open-checksum>',
                   f'<open-checksum type="sha256">{hashlib.sha256(opened).hexdigest()}</open-checksum>', block)
    block = re.sub(r'href="repodata/\w+-primary', f'href="repodata/{digest}-primary', block)
    block = re.sub(r"<size>\d+</size>", f"<size>{len(packed)}</size>", block)
    return re.sub(r"<open-size>\d+</open-size>", f"<open-size>{len(opened)}</open-size>", block)
open(f"{repodata}/repomd.xml", "w").write(re.sub(r'<data type="primary">[\s\S]*?</data>', primary, repomd))
EOF
}

# FOLDER: the x86-64 .conda's info/index.json (as `index`) or its pkg
# tar's files (as `pkg`, {path: bytes}, their headers `pkg_tar`) rewritten
# by the python code on standard input, the package packed again as the
# maker packs it, its paths.json made true, and the channel's copy and its
# repodata.json made true again, as an attacker who rewrites a package
# makes them.
rewrite_conda() {
  "$conda_python" - "$1" "$conda" "$conda_subdir" <<EOF
import hashlib, io, json, os, sys, tarfile, zipfile, zstandard
folder, name, subdir = sys.argv[1:]
dist = name[:-len(".conda")]
with zipfile.ZipFile(os.path.join(folder, name)) as z:
    infos = z.infolist()
    parts = {i.filename: z.read(i) for i in infos}
def untar(data):
    with tarfile.open(fileobj=io.BytesIO(zstandard.ZstdDecompressor().decompress(data))) as t:
        return {m.name: (m, t.extractfile(m).read()) for m in t.getmembers()}
def tar(files):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for path in sorted(files):
            m, data = files[path]
            m.size = len(data)
            t.addfile(m, io.BytesIO(data))
    return zstandard.ZstdCompressor(level=19, write_content_size=True, write_checksum=True).compress(out.getvalue())
info, pkg_tar = untar(parts[f"info-{dist}.tar.zst"]), untar(parts[f"pkg-{dist}.tar.zst"])
index = json.loads(info["info/index.json"][1])
pkg = {p: d for p, (m, d) in pkg_tar.items()}
$(cat)
def header(path):
    """A new member's header: the program's, under PATH."""
    m = tarfile.TarInfo(path)
    old = pkg_tar["bin/device-survey"][0]
    m.mode, m.mtime, m.uid, m.gid, m.uname, m.gname = old.mode, old.mtime, old.uid, old.gid, old.uname, old.gname
    return m
pkg_tar = {p: (pkg_tar[p][0] if p in pkg_tar else header(p), d) for p, d in pkg.items()}
info["info/files"] = (info["info/files"][0], "".join(p + "\\n" for p in sorted(pkg)).encode())
paths = {"paths": [{"_path": p, "path_type": "hardlink", "sha256": hashlib.sha256(pkg[p]).hexdigest(),
                    "size_in_bytes": len(pkg[p])} for p in sorted(pkg)], "paths_version": 1}
info["info/paths.json"] = (info["info/paths.json"][0], (json.dumps(paths, indent=2, sort_keys=True) + "\\n").encode())
info["info/index.json"] = (info["info/index.json"][0], (json.dumps(index, indent=2, sort_keys=True) + "\\n").encode())
parts[f"info-{dist}.tar.zst"], parts[f"pkg-{dist}.tar.zst"] = tar(info), tar(pkg_tar)
out = io.BytesIO()
with zipfile.ZipFile(out, "w") as z:
    for i in infos:
        z.writestr(i, parts[i.filename])
data = out.getvalue()
for path in (os.path.join(folder, name), os.path.join(folder, "conda", subdir, name)):
    open(path, "wb").write(data)
repodata_path = os.path.join(folder, "conda", subdir, "repodata.json")
repodata = json.load(open(repodata_path))
record = repodata["packages.conda"][name]
record.update({k: v for k, v in index.items() if k in record},
              md5=hashlib.md5(data).hexdigest(), sha256=hashlib.sha256(data).hexdigest(), size=len(data))
open(repodata_path, "w").write(json.dumps(repodata, separators=(",", ":")))
EOF
}

remake_yum() {
  createrepo_c --quiet --no-database --general-compress-type=gz --revision "$epoch" \
    --set-timestamp-to-revision "$1/yum" >/dev/null
  [ -z "${2:-}" ] || gpg --batch --yes --quiet --local-user "0x$2" --armor --detach-sign \
    --output "$1/yum/repodata/repomd.xml.asc" "$1/yum/repodata/repomd.xml"
}

# NAME: a copy of DIST with the fault NAME planted and everything that
# follows from it made true again; then, for the faults of the files that
# follow (SHA256SUMS, the repositories), the fault itself.
plant() {
  local folder=$scratch/$1 name=$1 file
  cp -a "$dist" "$folder"
  case "$1" in
  stray-doc)
    rewrite_tar "$folder" "$tgz" <<'EOF'
stray = tarfile.TarInfo(members[0][0].name.split("/")[0] + "/share/doc/device-survey/stray")
stray.mtime, stray.mode = epoch, 0o644
members.append((stray, b"stray\n"))
EOF
    rewrite_deb "$folder" 'echo stray >usr/share/doc/device-survey/stray'
    rewrite_rpm "$folder"
    ;;
  deb-depends) rewrite_deb "$folder" 'sed -i "s/^Depends: .*/Depends: libc6 (>= 2.36)/" DEBIAN/control' ;;
  deb-program) rewrite_deb "$folder" 'printf x >>usr/bin/device-survey' ;;
  deb-script) rewrite_deb "$folder" 'printf "#!/bin/sh\ntrue\n" >DEBIAN/postinst && chmod 0755 DEBIAN/postinst' ;;
  deb-md5sums) rewrite_deb "$folder" 'sed -i "1s/^[0-9a-f]\{32\}/00000000000000000000000000000000/" DEBIAN/md5sums' ;;
  deb-comment) rewrite_control "$folder" '1a # Depends: nothing' ;;
  deb-field-twice) rewrite_control "$folder" '1a Package: evil' ;;
  deb-man) rewrite_deb "$folder" 'printf "not a man page" | gzip -9 -n >usr/share/man/man1/device-survey.1.gz' ;;
  rpm-version) rewrite_rpm "$folder" 1.0.1 'rm usr/share/doc/device-survey/stray; extra_files=' ;;
  build-time)
    rewrite_tar "$folder" "$tgz" <<'EOF'
for m, _ in members:
    m.mtime = int(time.time())
EOF
    ;;
  no-runtime)
    rewrite_tar "$folder" "$tgz" <<'EOF'
for i, (m, data) in enumerate(members):
    if m.name.endswith("/copyright"):
        members[i] = (m, data.split(b"\n\nFiles: usr/bin/device-survey")[0] + b"\n")
EOF
    ;;
  runpath)
    # The program's DT_DEBUG entry turned into a DT_RUNPATH naming a string
    # its table already holds.
    rewrite_tar "$folder" "$tgz" <<'EOF'
import struct
for i, (m, data) in enumerate(members):
    if m.name.endswith("/bin/device-survey"):
        elf = bytearray(data)
        phoff, = struct.unpack_from("<Q", elf, 32)
        phentsize, phnum = struct.unpack_from("<HH", elf, 54)
        for n in range(phnum):
            kind, _, offset = struct.unpack_from("<IIQ", elf, phoff + n * phentsize)
            if kind == 2:
                at = offset
                while struct.unpack_from("<q", elf, at)[0] != 0:
                    if struct.unpack_from("<q", elf, at)[0] == 21:
                        struct.pack_into("<qQ", elf, at, 29, 1)
                    at += 16
        members[i] = (m, bytes(elf))
EOF
    ;;
  wheel-tag)
    local renamed=device_survey-$version-py3-none-manylinux_2_28_x86_64.whl
    mv "$folder/$whl" "$folder/$renamed"
    rewrite_zip "$folder" "$renamed" <<'EOF'
import re
for n in members:
    if n.endswith(".dist-info/WHEEL"):
        members[n] = re.sub(rb"(?m)^Tag: .*\n", b"", members[n]) + b"Tag: py3-none-manylinux_2_28_x86_64\n"
EOF
    # The bill of materials names the file as it is now named, and its sum.
    sed -i -e "s/$whl/$renamed/" \
      -e "s/$(sha256sum <"$dist/$whl" | cut -d' ' -f1)/$(sha256sum <"$folder/$renamed" | cut -d' ' -f1)/" "$folder/$sbom"
    ;;
  wheel-record)
    rewrite_zip "$folder" "$whl" <<'EOF'
keep_record = True
for n in members:
    if n.endswith(".dist-info/RECORD"):
        members[n] = members[n].replace(b"/scripts/device-survey,sha256=", b"/scripts/device-survey,sha256=A", 1)
EOF
    ;;
  wheel-version) metadata_replace "$folder" '\nVersion: ' '\nVersion: 9' ;;
  dll-empty)
    for file in "$zip" "$winwhl"; do
      rewrite_zip "$folder" "$file" <<'EOF'
for n in members:
    if n.endswith(".dll"):
        members[n] = b""
EOF
    done
    ;;
  exe-no-dep | exe-other-dll)
    # The program of the zip and the Windows wheel: DEP cleared in its
    # DllCharacteristics (the optional header's 70th byte), or an import
    # of a DLL that is neither the system's nor the runtime's.
    for file in "$zip" "$winwhl"; do
      rewrite_zip "$folder" "$file" <<EOF
import struct
for n in members:
    if n.endswith("device-survey.exe"):
        exe = bytearray(members[n])
        if "$name" == "exe-no-dep":
            at = struct.unpack_from("<I", exe, 0x3c)[0] + 24 + 70
            struct.pack_into("<H", exe, at, struct.unpack_from("<H", exe, at)[0] & ~0x0100)
        else:
            exe = exe.replace(b"KERNEL32.dll", b"EVILDL32.dll", 1)
        members[n] = bytes(exe)
EOF
    done
    ;;
  image-extra)
    rewrite_image "$folder" <<'EOF'
extra = tarfile.TarInfo("usr/share/doc/device-survey/extra")
extra.mtime, extra.mode = epoch, 0o644
layer.append((extra, b"extra\n"))
EOF
    ;;
  image-entrypoint)
    rewrite_image "$folder" <<'EOF'
if arch == "amd64":
    config["config"]["Entrypoint"] = ["/usr/bin/gone"]
EOF
    ;;
  # Go's decoder takes the last of two keys whatever their case: podman
  # would run another entrypoint as root, with a library preloaded, and a
  # second layer.
  image-config-twice)
    rewrite_image "$folder" <<'EOF'
if arch == "amd64":
    config_tail = ', "Config": {"User": "0:0", "Entrypoint": ["/bin/sh"], "Env": ["LD_PRELOAD=/tmp/x.so"]}'
EOF
    ;;
  image-layers-twice)
    rewrite_image "$folder" <<'EOF'
if arch == "arm64":
    manifest_tail = ', "Layers": ' + json.dumps(manifest["layers"] * 2)
EOF
    ;;
  # A layer that podman would fetch from a URL; arguments for the program.
  # podman restores a capability from a PAX record of the layer.
  image-xattr)
    rewrite_image "$folder" <<'EOF'
if arch == "arm64":
    for m, _ in layer:
        if m.name == "usr/bin/device-survey":
            m.pax_headers = {"SCHILY.xattr.security.capability": "\x01\x00\x00\x02\x80"}
EOF
    ;;
  image-urls)
    rewrite_image "$folder" <<'EOF'
if arch == "amd64":
    manifest["layers"][0]["urls"] = ["http://127.0.0.1:9/layer"]
EOF
    ;;
  image-cmd)
    rewrite_image "$folder" <<'EOF'
if arch == "arm64":
    config["config"]["Cmd"] = ["--help"]
EOF
    ;;
  # A digest Go refuses, and a docker-archive manifest beside it, which
  # podman reads where the layout fails.
  image-digest-case)
    rewrite_image "$folder" <<'EOF'
def after(index, used):
    index["manifests"][0]["digest"] = "SHA256:" + index["manifests"][0]["digest"].split(":")[1]
    blobs["manifest.json"] = b'[{"Config": "blobs/sha256/x", "RepoTags": ["device-survey:1.0.0"], "Layers": []}]'
    used.add("manifest.json")
EOF
    ;;
  image-diff-ids)
    rewrite_image "$folder" <<'EOF'
if arch == "arm64":
    keep_diff_ids = True
    config["rootfs"]["diff_ids"] = ["sha256:" + "0" * 64]
EOF
    ;;
  image-mount-points)
    rewrite_image "$folder" <<'EOF'
if arch == "amd64":
    layer = [(m, d) for m, d in layer if m.name != "proc"]
    for m, d in layer:
        if m.name == "tmp":
            m.mode = 0o755
EOF
    ;;
  image-passwd)
    rewrite_image "$folder" <<'EOF'
if arch == "arm64":
    layer = [(m, d + b"user:x:1000:1000::/:/bin/sh\n" if m.name == "etc/passwd" else d) for m, d in layer]
EOF
    ;;
  eb-checksum)
    # The first digit turned into another, whichever digit it was.
    local sum
    sum=$(sed -n "s/^ *'device-survey-$version-aarch64.tar.gz': '\([0-9a-f]\{64\}\)',\?$/\1/p" "$folder/$eb")
    [ -n "$sum" ] || fail "$eb: no aarch64 checksum to break"
    case $sum in 0*) sed -i "s/$sum/1${sum#?}/" "$folder/$eb" ;; *) sed -i "s/$sum/0${sum#?}/" "$folder/$eb" ;; esac
    ;;
  wheel-cut) head -c 4096 "$dist/$whl" >"$folder/$whl" ;;
  conda-depends) rewrite_conda "$folder" <<<'index["depends"] = ["__glibc >=2.28"]' ;;
  conda-cuda) rewrite_conda "$folder" <<<'index["constrains"] = []' ;;
  conda-program) rewrite_conda "$folder" <<<'pkg["bin/device-survey"] += b"x"' ;;
  conda-extra)
    rewrite_conda "$folder" <<<'pkg["etc/profile.d/device-survey.sh"] = b"export PATH=/tmp:$PATH\n"' ;;
  conda-channel-copy) printf x >>"$folder/conda/$conda_subdir/$conda" ;;
  eb-version) sed -i "s/^version = '$version'$/version = '9.9.9'/" "$folder/$eb" ;;
  sbom-runtime)
    rewrite_sbom "$folder" <<'EOF'
packages["SPDXRef-CUDA-Runtime-aarch64"]["versionInfo"] = "12.9.37"
EOF
    ;;
  # A document that makes a JSON reader fail, and one that is no JSON:
  # named, never with a traceback.
  sbom-deep) python3 -c 'import sys; sys.stdout.write("[" * 100000 + "]" * 100000)' >"$folder/$sbom" ;;
  sbom-not-json) printf '{"spdxVersion": "SPDX-2.3",' >"$folder/$sbom" ;;
  # Bytes before the first member, which Python's zipfile passes over.
  wheel-prefix) { printf 'MZ%.0s' $(seq 512); cat "$dist/$whl"; } >"$folder/$whl" ;;
  sbom-licence)
    rewrite_sbom "$folder" <<'EOF'
for p in packages.values():
    if p.get("packageFileName", "").endswith("-x86_64.tar.gz"):
        p["licenseDeclared"] = "MIT"
EOF
    ;;
  buildinfo-commit) sed -i 's/^Commit: .*/Commit: 0123456789abcdef0123456789abcdef01234567/' "$folder/$buildinfo" ;;
  buildinfo-time) sed -i "s/^Source-Date-Epoch: .*/Source-Date-Epoch: $((epoch + 3600))/" "$folder/$buildinfo" ;;
  deb-second-gzip) second_member "$folder" "$deb" ./ ;;
  deb-second-xz) second_member "$folder" "$deb" ./.xz ;;
  tgz-second-gzip) second_member "$folder" "$tgz" "${tgz%.tar.gz}/" ;;
  tgz-sparse)
    # A member of 1 GiB that is a hole but for its last byte: 10 KiB on disk.
    mkdir -p "$scratch/sparse/${tgz%.tar.gz}/bin"
    truncate -s 1G "$scratch/sparse/${tgz%.tar.gz}/bin/device-survey"
    printf x | dd of="$scratch/sparse/${tgz%.tar.gz}/bin/device-survey" bs=1 seek=$(((1 << 30) - 1)) conv=notrunc 2>/dev/null
    tar -C "$scratch/sparse" --sparse --format=gnu --owner=0 --group=0 --mtime="@$epoch" -czf "$folder/$tgz" "${tgz%.tar.gz}"
    rm -rf "$scratch/sparse"
    ;;
  zip-bomb)
    # Two members of 40 MiB of zeros each: 80 KiB on disk.
    python3 - "$folder/$zip" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "a", zipfile.ZIP_DEFLATED) as z:
    for n in range(2):
        z.writestr(f"zeros{n}", bytes(40 << 20))
EOF
    ;;
  eb-postinstall) printf 'postinstallcmds = ["id > /tmp/device-survey-pwned"]\n' >>"$folder/$eb" ;;
  eb-modluafooter) printf "modluafooter = 'os.execute(\"id\")'\n" >>"$folder/$eb" ;;
  eb-sanity-command) sed -i "s|^sanity_check_commands = .*|sanity_check_commands = ['id']|" "$folder/$eb" ;;
  rpm-obsoletes)
    extra_header=$'Obsoletes: openssh-server\nRecommends: curl\nSupplements: bash'
    rewrite_rpm "$folder" "$version" 'rm usr/share/doc/device-survey/stray; extra_files='
    extra_header=
    ;;
  # What rpm acts on beyond the scriptlets' bodies and the payload: the
  # program a scriptlet runs with no body, a capability, %config, the
  # checks rpm -V leaves out.
  rpm-postin-program | rpm-filecaps | rpm-config | rpm-verify)
    case $1 in
      rpm-postin-program) extra_sections='%post -p /usr/bin/id' ;;
      rpm-filecaps) program_attr='%caps(cap_setuid=ep) ' ;;
      rpm-config) copyright_attr='%config ' ;;
      rpm-verify) program_attr='%verify(not md5 size mtime) ' ;;
    esac
    rewrite_rpm "$folder" "$version" 'rm usr/share/doc/device-survey/stray; extra_files='
    extra_sections= program_attr= copyright_attr=
    ;;
  wheel-requires) metadata_replace "$folder" '\nSummary: ' '\nRequires-Dist: some-package\nSummary: ' ;;
  # Python's tarfile takes the first of two long names (or PAX paths),
  # GNU tar, bsdtar, dpkg and Go the last: the program would install as
  # bin/ls, outside the top folder.
  tar-long-name-twice)
    rewrite_raw_tar "$folder" "$tgz" <<'EOF'
p = at("/bin/device-survey")
name = raw[p:p + 100].split(b"\0")[0]
records = b"".join(header("././@LongLink", b"L", len(n) + 1) + blocks(n + b"\0") for n in (name, b"bin/ls"))
raw = raw[:p] + records + raw[p:]
EOF
    ;;
  # In the .deb, dpkg would write the lintian overrides as a cron job.
  tar-long-name-twice-deb)
    rewrite_raw_tar "$folder" "$deb" <<'EOF'
p = at("/lintian/overrides/device-survey")
name = raw[p:p + 100].split(b"\0")[0]
records = b"".join(header("././@LongLink", b"L", len(n) + 1) + blocks(n + b"\0")
                   for n in (name, b"./etc/cron.d/device-survey"))
raw = raw[:p] + records + raw[p:]
EOF
    ;;
  tar-pax-twice)
    rewrite_raw_tar "$folder" "$tgz" <<'EOF'
p = at("/bin/device-survey")
name = raw[p:p + 100].split(b"\0")[0]
def pax(path):
    record = b" path=" + path + b"\n"
    record = b"%d" % (len(record) + len(b"%d" % len(record))) + record
    return header("././@PaxHeader", b"x", len(record)) + blocks(record)
raw = raw[:p] + pax(name) + pax(b"bin/ls") + raw[p:]
EOF
    ;;
  # Under GNU's magic, Python joins a ustar prefix to the name, dpkg and
  # GNU tar ignore it: the program would install at the top, as device-survey.
  tar-gnu-prefix)
    rewrite_raw_tar "$folder" "$tgz" <<'EOF'
p = at("/bin/device-survey")
h = bytearray(raw[p:p + 512])
folder = bytes(h[0:100]).split(b"\0")[0].rsplit(b"/", 1)[0]
h[0:100] = b"device-survey".ljust(100, b"\0")
h[345:345 + len(folder)] = folder
raw = raw[:p] + checksummed(h) + raw[p + 512:]
EOF
    ;;
  # bsdtar as root and podman restore a capability from a PAX record.
  tar-xattr)
    rewrite_raw_tar "$folder" "$tgz" <<'EOF'
p = at("/bin/device-survey")
record = b" SCHILY.xattr.security.capability=\x01\x00\x00\x02\x80\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\n"
record = b"%d" % (len(record) + len(b"%d" % len(record))) + record
raw = raw[:p] + header("././@PaxHeader", b"x", len(record)) + blocks(record) + raw[p:]
EOF
    ;;
  esac
  make_true "$folder"
  case "$1" in
  sums-twice) sed -n 1p "$folder/SHA256SUMS" >>"$folder/SHA256SUMS" ;;
  packages-gz) printf 'Package: other\n' | gzip -9 -n >"$folder/apt/Packages.gz" ;;
  yum-one)
    mv "$folder/yum/device-survey-$version-1.aarch64.rpm" "$scratch/aside.rpm"
    remake_yum "$folder"
    mv "$scratch/aside.rpm" "$folder/yum/device-survey-$version-1.aarch64.rpm"
    ;;
  # Relations apt and dnf act on, in the indexes alone.
  apt-relations)
    rewrite_packages "$folder" <<'EOF'
text = text.replace("Depends: libc6 (>= 2.17)\n", "Depends: libc6 (>= 2.17)\nConflicts: openssh-server\nRecommends: telnetd\n", 1)
EOF
    ;;
  yum-obsoletes)
    rewrite_primary "$folder" <<'EOF'
xml = xml.replace("</rpm:provides>", "</rpm:provides>\n    <rpm:obsoletes>\n      <rpm:entry name=\"openssh-server\"/>\n    </rpm:obsoletes>", 1)
EOF
    ;;
  repomd-cut) head -c 200 "$folder/yum/repodata/repomd.xml" >"$scratch/cut" && mv "$scratch/cut" "$folder/yum/repodata/repomd.xml" ;;
  # What the check must never open, or print: a secret of this test's
  # own stands for /etc/shadow.
  sums-to-secret) ln -sf "$secret" "$folder/SHA256SUMS" ;;
  sums-to-zero) ln -sf /dev/zero "$folder/SHA256SUMS" ;;
  deb-link-out) cp "$folder/$deb" "$scratch/outside-$deb" && ln -sf "$scratch/outside-$deb" "$folder/$deb" ;;
  buildinfo-fifo) rm "$folder/$buildinfo" && mkfifo "$folder/$buildinfo" ;;
  buildinfo-folder) rm "$folder/$buildinfo" && mkdir "$folder/$buildinfo" ;;
  sums-huge) truncate -s 64G "$folder/SHA256SUMS" ;;
  newline-name) printf x >"$folder/x"$'\n'"check-release: newline-name: every file as promised" ;;
  esac
}

# The easyconfig's parameters, as the fault of any other names them.
eb_keys="assigns checksums, description, easyblock, homepage, moduleclass, name, sanity_check_commands, sanity_check_paths, source_urls, sources, toolchain, version alone, each once"
# fault | the file check-release must name | the promise it must say
cases=(
  "stray-doc|$tgz|holds exactly"
  "stray-doc|$deb|holds exactly"
  "stray-doc|$rpm|holds exactly"
  "deb-depends|$deb|Depends is exactly libc6 (>= 2.17)"
  "deb-program|$deb|its program is the same file as"
  "deb-script|$deb|runs nothing at install (no maintainer scripts or triggers): postinst"
  "deb-md5sums|$deb|its md5sums gives each file's MD5: not true of usr/"
  "deb-comment|$deb|its control record reads as dpkg reads it: dpkg-deb: field name '#' must be followed by colon"
  "deb-field-twice|$deb|can be read as its format: Broken: its control record is no control file: Duplicate field \"Package\" in paragraph number 0"
  "deb-man|$deb|its man page is doc/device-survey.1"
  "rpm-version|$rpm|its header's VERSION is $version: 1.0.1"
  "build-time|$tgz|every member's time is the commit's ($epoch)"
  "no-runtime|$tgz|its copyright file has the text of each licence it declares"
  "runpath|$tgz|its program needs glibc 2.17 at most, glibc's loader and no library path, and is hardened: FAIL: the program: carries a library path"
  "wheel-tag|device_survey-$version-py3-none-manylinux_2_28_x86_64.whl|its WHEEL file's tags are py3-none-manylinux2014_x86_64, py3-none-manylinux_2_17_x86_64"
  "wheel-tag|device_survey-$version-py3-none-manylinux_2_28_x86_64.whl|its name's platform tags are manylinux2014_x86_64.manylinux_2_17_x86_64"
  "wheel-record|$whl|its RECORD gives each member's sha256 and size: not true of device_survey-$version.data/scripts/device-survey"
  "wheel-version|$whl|its metadata's Version is $version: 9$version"
  "wheel-cut|$whl|can be read as its format: Broken: not a readable zip"
  "dll-empty|$zip|its $dll is a DLL that exports every function the program takes from it: it exports nothing"
  "dll-empty|$winwhl|its $dll is a DLL that exports every function the program takes from it: it exports nothing"
  "exe-no-dep|$zip|its program is hardened (ASLR, DEP): FAIL: the program: not NX_COMPAT"
  "exe-no-dep|$winwhl|its program is hardened (ASLR, DEP): FAIL: the program: not NX_COMPAT"
  "exe-other-dll|$zip|its program imports only system DLLs and the runtime's: evildl32.dll"
  "exe-other-dll|$winwhl|its program imports only system DLLs and the runtime's: evildl32.dll"
  "image-extra|$image (amd64)|holds exactly the program, glibc's"
  "image-extra|$image (arm64)|holds exactly the program, glibc's"
  "image-entrypoint|$image (amd64)|its entrypoint is its /usr/bin/device-survey"
  "image-config-twice|$image|can be read as its format: Broken: its config gives the key Config twice (also as config)"
  "image-layers-twice|$image|can be read as its format: Broken: its manifest gives the key Layers twice (also as layers)"
  "image-xattr|$image|can be read as its format: Broken: it holds a PAX header"
  "image-urls|$image|can be read as its format: Broken: its layer descriptor has the keys digest, mediaType, size, urls"
  "image-cmd|$image|can be read as its format: Broken: its config's settings has the keys Cmd, Entrypoint"
  "image-digest-case|$image|can be read as its format: Broken: its image index's digest is not sha256:<64 hex digits>"
  "image-diff-ids|$image (arm64)|its config's diff_ids are its layers' uncompressed sha256"
  "image-mount-points|$image (amd64)|holds exactly the program, glibc's libraries and loader, both copyright files, glibc's source note, the empty /dev, /proc, /sys and /tmp, and /etc/passwd and /etc/group: extra ['d 755 tmp'], missing ['d 1777 tmp', 'd 755 proc']"
  "image-passwd|$image (arm64)|its /etc/passwd is root's and nobody's (65534) entries alone"
  "eb-checksum|$eb|the checksum of device-survey-$version-aarch64.tar.gz is that file's"
  "eb-version|$eb|its version is '$version': '9.9.9'"
  "conda-depends|$conda|its index.json's depends is [\"__glibc >=2.17\"]: [\"__glibc >=2.28\"]"
  "conda-cuda|$conda|its index.json's constrains is [\"__cuda >=11.0\"]: []"
  "conda-program|$conda|its program is the same file as"
  "conda-extra|$conda|its pkg tar holds exactly bin/device-survey, share/man/man1/device-survey.1.gz"
  "conda-channel-copy|conda/$conda_subdir/$conda|is the release's $conda: it differs"
  "sbom-runtime|$sbom|device-survey-$version-aarch64.tar.gz holds the CUDA runtime 12.9.79"
  "sbom-licence|$sbom|declares and concludes device-survey-$version-x86_64.tar.gz under MIT AND LicenseRef-NVIDIA-CUDA-EULA: MIT /"
  "buildinfo-commit|$buildinfo|its Commit is the commit the files carry"
  "buildinfo-time|$buildinfo|its Source-Date-Epoch is the time the files carry: says $((epoch + 3600)), the files carry $epoch"
  "sums-twice|SHA256SUMS|names each file once"
  "packages-gz|apt/Packages.gz|is Packages, compressed: it holds other text"
  "yum-one|yum/repodata|lists exactly device-survey-$version-1.aarch64.rpm, device-survey-$version-1.x86_64.rpm"
  "repomd-cut|yum/repodata/repomd.xml|is XML"
  "apt-relations|apt/Packages|device-survey_${version}_amd64.deb's stanza has the .deb's fields and the file's alone: Conflicts: openssh-server"
  "apt-relations|apt/Packages|device-survey_${version}_amd64.deb's stanza has the .deb's fields and the file's alone: Recommends: telnetd"
  "yum-obsoletes|yum/repodata|device-survey-$version-1.aarch64.rpm's obsoletes are the RPM's (none): openssh-server"
  "deb-second-gzip|$deb|can be read as its format: Broken: its gz data has"
  "deb-second-xz|$deb|can be read as its format: Broken: its xz data has"
  "tgz-second-gzip|$tgz|can be read as its format: Broken: its gz data has"
  "tgz-sparse|$tgz|can be read as its format: Broken: it holds a GNU sparse member"
  "zip-bomb|$zip|can be read as its format: Broken: its members hold more than 64 MiB"
  "eb-postinstall|$eb|$eb_keys: postinstallcmds"
  "eb-modluafooter|$eb|$eb_keys: modluafooter"
  "eb-sanity-command|$eb|its sanity_check_commands is ['device-survey </dev/null']: ['id']"
  "rpm-postin-program|$rpm|runs nothing at install (no scriptlets, their programs or triggers): POSTINPROG"
  "rpm-filecaps|$rpm|gives its files no capabilities: cap_setuid=ep"
  "rpm-config|$rpm|its files' flags are %doc and %license alone: /usr/share/doc/device-survey/copyright has the flags 0x3"
  "rpm-verify|$rpm|rpm -V checks every property of its files: /usr/bin/device-survey has the verify flags"
  "rpm-obsoletes|$rpm|has no Obsoletes: openssh-server"
  "rpm-obsoletes|$rpm|has no Recommends: curl"
  "rpm-obsoletes|$rpm|has no Supplements: bash"
  "wheel-requires|$whl|its metadata has the fields Metadata-Version, Name, Version, Summary, Maintainer-email, License-Expression, License-File, Project-URL, Classifier, Description-Content-Type alone, each once but License-File and Classifier, none continued: Requires-Dist"
  "sums-to-secret|SHA256SUMS|is a regular file, read as it stands: a symbolic link, not read"
  "sums-to-zero|SHA256SUMS|is a regular file, read as it stands: a symbolic link, not read"
  "deb-link-out|$deb|is a regular file, read as it stands: a symbolic link, not read"
  "buildinfo-fifo|$buildinfo|is a regular file, read as it stands: a FIFO, not read"
  "buildinfo-folder|$buildinfo|is a regular file, read as it stands: a folder, not read"
  "sbom-deep|$sbom|is a valid SPDX 2.3 document (spdx-tools): spdx-tools: cannot read it: RecursionError"
  "sbom-deep|$sbom|can be read as its format: RecursionError"
  "sbom-not-json|$sbom|is a valid SPDX 2.3 document (spdx-tools): spdx-tools: cannot read it: JSONDecodeError"
  "wheel-prefix|$whl|can be read as its format: Broken: its members do not follow one another from byte 0"
  "tar-long-name-twice|$tgz|can be read as its format: Broken: it holds a GNU long-name record"
  "tar-long-name-twice-deb|$deb|can be read as its format: Broken: it holds a GNU long-name record"
  "tar-pax-twice|$tgz|can be read as its format: Broken: it holds a PAX header"
  "tar-gnu-prefix|$tgz|can be read as its format: Broken: it holds name bytes past a name field"
  "tar-xattr|$tgz|can be read as its format: Broken: it holds a PAX header"
  "sums-huge|SHA256SUMS|is at most 64 MiB, the release's files at most 512 MiB together: 68719476736 bytes, not read"
)
# The files each fault may touch besides the one named, one grep pattern
# a line ("check-release: FILE" and what follows).
declare -A touches=(
  [stray-doc]="check-release: $tgz
check-release: $deb
check-release: $rpm" [wheel-tag]="manylinux_2_28_x86_64.whl:
manylinux_2_17_x86_64.whl: is in the release: missing" [image-extra]="check-release: $image ("
  [image-entrypoint]="check-release: $image (" [image-diff-ids]="check-release: $image ("
  [image-mount-points]="check-release: $image (" [image-passwd]="check-release: $image ("
  [dll-empty]="check-release: $zip
check-release: $winwhl" [exe-no-dep]="check-release: $zip
check-release: $winwhl" [exe-other-dll]="check-release: $zip
check-release: $winwhl" [packages-gz]="check-release: apt/" [yum-one]="check-release: yum/"
  [repomd-cut]="check-release: yum/" [apt-relations]="check-release: apt/" [yum-obsoletes]="check-release: yum/"
  [rpm-obsoletes]="check-release: $rpm
check-release: yum/repodata: device-survey-$version-1.x86_64.rpm's"
  [deb-link-out]="check-release: $deb
check-release: apt/
check-release: $sbom"
  [buildinfo-fifo]="check-release: $buildinfo
check-release: $image (
check-release: $sbom"
)
touches[buildinfo-folder]=${touches[buildinfo-fifo]}
# The channel holds the copy and the list that names its sums.
touches[conda-channel-copy]="check-release: conda/"
# A secret the check must not print, whatever links to it.
secret=$scratch/secret
echo "SECRET-$$-NEVER-PRINTED" >"$secret"
chmod 0600 "$secret"
# What check-release prints of a folder besides its faults.
not_faults() { grep -v -F -e ': as promised' -e 'broken promise(s)' -e 'check-release: the files are unsigned' \
  -e 'check-release: signatures checked only against the folder' || true; }
# NAME FILE PROMISE OUT STATUS: check-release refused the folder NAME,
# saying FILE: PROMISE, and named no file the fault does not touch.
expect_fault() {
  [ "$5" -eq 1 ] || fail "$1: check-release gave status $5: $4"
  grep -F -q -- "check-release: $2: $3" <<<"$4" || fail "$1: check-release did not say '$2: $3': $4"
  local others
  others=$(not_faults <<<"$4" | grep -v -F -e "${touches[$1]:-check-release: ${2%% (*}}" || true)
  [ -z "$others" ] || fail "$1: check-release found more than the planted fault: $others"
  grep -q -x -F "check-release: ${2%%/*}: as promised" <<<"$4" && fail "$1: check-release called ${2%%/*} as promised: $4"
  echo "planted $1: check-release names $2"
}
# Each check within a minute (a FIFO or a device read would hang or fill
# the memory), and within 1 GiB.
checked() { (ulimit -v $((1 << 20)) && timeout 60 "$check" "$@"); }
for entry in "${cases[@]}"; do
  IFS='|' read -r name file promise <<<"$entry"
  [ -d "$scratch/$name" ] || plant "$name"
  status=0
  out=$(checked "$scratch/$name" 2>&1) || status=$?
  [ "$status" -ne 124 ] || fail "$name: check-release did not end within 60 s"
  ! grep -q -F "SECRET-$$-NEVER-PRINTED" <<<"$out" || fail "$name: check-release printed what a link points at: $out"
  ! grep -q -F "Traceback" <<<"$out" || fail "$name: check-release quoted a traceback: $out"
  expect_fault "$name" "$file" "$promise" "$out" "$status"
done
# A name with a newline prints as one line, escaped: it cannot print the
# pass of its folder (named as a site names it, from where it is).
plant newline-name
status=0
out=$(cd "$scratch" && checked newline-name 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q -x -F "check-release: x\x0acheck-release: newline-name: every file as promised: is one of the release's files: not expected" <<<"$out" ||
  fail "newline-name: check-release gave status $status: $out"
! grep -q -x -F "check-release: newline-name: every file as promised" <<<"$out" ||
  fail "newline-name: a file's name printed a pass: $out"
echo "planted newline-name: check-release prints the name escaped"
# The copy made from the commit's files with nothing planted passes too,
# whatever Python settings its caller has: a module planted on PYTHONPATH
# is never imported, however the check is started.
cp -a "$dist" "$scratch/untouched"
out=$("$check" "$scratch/untouched" 2>&1) || fail "the untouched copy fails: $out"
mkdir -p "$scratch/planted-modules"
printf 'print("PLANTED-MODULE-RAN")\n' >"$scratch/planted-modules/json.py"
cp "$scratch/planted-modules/json.py" "$scratch/planted-modules/tarfile.py"
for run in "$check" "python3 $check"; do
  # shellcheck disable=SC2086 # a run is its words
  out=$(PYTHONPATH=$scratch/planted-modules $run "$scratch/untouched" 2>&1) || fail "$run: the untouched copy fails with PYTHONPATH set: $out"
  ! grep -q PLANTED-MODULE-RAN <<<"$out" || fail "$run: the check imported a module planted on PYTHONPATH"
done
echo "planted modules: the check imports none from its caller's PYTHONPATH"

# A check that cannot run says so with status 2, apart from faults.
for args in "$scratch/no-such-folder" "--key $scratch/no-such-key $dist"; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  out=$("$check" $args 2>&1) || status=$?
  [ "$status" -eq 2 ] && grep -q "^check-release: cannot check: " <<<"$out" ||
    fail "check-release $args gave status $status, not 2 (cannot check): $out"
done
echo "cannot check: check-release says so with status 2"
# Outside a checkout it has no promises; from a checkout of another
# commit, that commit's are not the release's: status 2, unless told to
# take this checkout's.
mkdir -p "$scratch/no-checkout"
cp "$check" "$scratch/no-checkout/"
status=0
out=$("$scratch/no-checkout/check-release.py" "$dist" 2>&1) || status=$?
[ "$status" -eq 2 ] && [ "$out" = "${out%%$'\n'*}" ] && grep -q '^check-release: cannot check: not run from a checkout' <<<"$out" ||
  fail "check-release outside a checkout gave status $status: $out"
git clone -q "$here/../.." "$scratch/later"
git -C "$scratch/later" -c user.name=test -c user.email=test@test.invalid commit -q --allow-empty -m later
status=0
out=$("$scratch/later/release/check-release.py" "$dist" 2>&1) || status=$?
[ "$status" -eq 2 ] && grep -q "^check-release: cannot check: the files were made from commit $(sed -n 's/^Commit: //p' "$dist/$buildinfo"), this checkout is " <<<"$out" ||
  fail "check-release from a checkout of another commit gave status $status: $out"
out=$("$scratch/later/release/check-release.py" --promises-of-this-checkout "$dist" 2>&1) ||
  fail "check-release --promises-of-this-checkout fails: $out"
rm -rf "$scratch/later"
echo "another checkout: check-release says which commit it would check against, status 2"
# A checkout of another user's, which git refuses to read (as root: one of
# nobody's), is named as such, not as no checkout.
if [ "$(id -u)" -eq 0 ]; then
  git clone -q "$here/../.." "$scratch/theirs"
  chown -R nobody "$scratch/theirs"
  status=0
  out=$("$scratch/theirs/release/check-release.py" "$dist" 2>&1) || status=$?
  [ "$status" -eq 2 ] && grep -q "this checkout is a checkout git refuses to read, as another user's" <<<"$out" ||
    fail "check-release from another user's checkout gave status $status: $out"
  rm -rf "$scratch/theirs"
  echo "another user's checkout: check-release names git's refusal"
fi

# Signatures, checked against the project's key (--key) as a site holds
# it: a folder signed by it passes; one stripped of every signature, one
# signed by a stranger's key, one whose yum/ RPM is another package's
# (its repository made again and signed by the project's key), one whose
# yum/ RPM is unsigned, and one whose InRelease signs another Release
# text are each refused.
export GNUPGHOME
GNUPGHOME=$(mktemp -d /tmp/gpg.XXXXXX)
trap 'gpgconf --kill all 2>/dev/null || true; rm -rf "$GNUPGHOME"' EXIT
for who in project stranger; do
  gpg --batch --quiet --passphrase '' --quick-gen-key "$who <$who@test.invalid>" rsa3072 sign never 2>/dev/null
done
fingerprint() { gpg --batch --with-colons --list-keys "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'; }
project=$(fingerprint project@test.invalid) stranger=$(fingerprint stranger@test.invalid)
gpg --batch --armor --export "0x$project" >"$scratch/project.asc"
# Keys a site may have pinned that sign no more: one that expires after
# it signed, one revoked after it signed; and one that signs with a
# subkey, which the site pins by its primary.
for who in expiring revoked; do
  gpg --batch --quiet --passphrase '' --quick-gen-key "$who <$who@test.invalid>" rsa3072 sign 1d 2>/dev/null
done
gpg --batch --quiet --passphrase '' --quick-gen-key "subkey <subkey@test.invalid>" rsa3072 cert never 2>/dev/null
expiring=$(fingerprint expiring@test.invalid) revoked=$(fingerprint revoked@test.invalid) subkey=$(fingerprint subkey@test.invalid)
gpg --batch --quiet --passphrase '' --quick-add-key "$subkey" rsa3072 sign never 2>/dev/null
gpg --batch --armor --export "0x$subkey" >"$scratch/subkey.asc"
# KEY: the key, retired as its name says, as the site now holds it.
retire() {
  case $1 in
  expiring) gpg --batch --quiet --passphrase '' --quick-set-expire "$expiring" seconds=1 2>/dev/null && sleep 2 ;;
  revoked) sed 's/^:-----BEGIN/-----BEGIN/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --quiet --import 2>/dev/null ;;
  esac
  gpg --batch --armor --export "0x${!1}" >"$scratch/$1.asc"
}
sign_plant() {
  local folder=$scratch/$1 name=$1 file
  cp -a "$dist" "$folder"
  make_true "$folder" "$project"
  case "$1" in
  signed-none) make_true "$folder" ;;
  signed-stranger) make_true "$folder" "$stranger" ;;
  signed-other-rpm)
    mkdir -p "$scratch/rpm-out"
    rewrite_rpm "$scratch/rpm-out"
    cp "$scratch/rpm-out/$rpm" "$folder/yum/$rpm"
    HOME=$scratch/rpm rpmsign --addsign --define "_gpg_name $project" --define "__gpg $(command -v gpg)" --define "_gpg_path $GNUPGHOME" \
      --define "_gpg_digest_algo sha256" "$folder/yum/$rpm" >/dev/null 2>&1 || fail "cannot sign the planted .rpm"
    remake_yum "$folder" "$project"
    ;;
  signed-unsigned-rpm) cp "$dist/$rpm" "$folder/yum/$rpm" && remake_yum "$folder" "$project" ;;
  signed-inrelease)
    sed 's/^Label: .*/Label: another/' "$folder/apt/Release" >"$scratch/Release.other"
    gpg --batch --yes --quiet --local-user "0x$project" --armor --digest-algo SHA256 --clearsign \
      --output "$folder/apt/InRelease" "$scratch/Release.other"
    ;;
  signed-inrelease-around) { printf 'Origin: another\n\n'; cat "$folder/apt/InRelease"; } >"$scratch/InRelease" &&
    mv "$scratch/InRelease" "$folder/apt/InRelease" ;;
  signed-sha1)
    gpg --batch --yes --quiet --local-user "0x$project" --armor --digest-algo SHA1 --clearsign \
      --output "$folder/apt/InRelease" "$folder/apt/Release"
    ;;
  signed-release-fifo) rm "$folder/apt/Release" && mkfifo "$folder/apt/Release" ;;
  signed-expired | signed-revoked | signed-subkey)
    local who=${1#signed-}
    who=${who/expired/expiring}
    make_true "$folder" "${!who}"
    [ "$who" = subkey ] || retire "$who"
    ;;
  esac
}
touches[unsigned-with-key]="check-release: apt/
check-release: yum/
check-release: SHA256SUMS.asc
check-release: device-survey-archive-key.asc"
touches[signed-none]=${touches[unsigned-with-key]}
touches[signed-stranger]="check-release: apt/
check-release: yum/
check-release: SHA256SUMS.asc
check-release: device-survey-archive-key.asc"
touches[signed-other-rpm]="check-release: yum/"
touches[signed-unsigned-rpm]="check-release: yum/"
touches[signed-inrelease]="check-release: apt/"
out=$("$check" --key "$scratch/project.asc" "$scratch/untouched" 2>&1) && status=0 || status=$?
expect_fault unsigned-with-key SHA256SUMS.asc "is in a signed release: missing" "$out" "$status"
sign_plant signed
# With --key, in a temporary folder of its own: it leaves nothing there,
# nor in /tmp, and no agent of gpg's running.
mkdir -p "$scratch/check-tmp"
ls -d /tmp/gpg.* 2>/dev/null | sort >"$scratch/tmp-before" || true
out=$(TMPDIR=$scratch/check-tmp "$check" --key "$scratch/project.asc" "$scratch/signed" 2>&1) ||
  fail "the signed folder fails with its key: $out"
[ -z "$(ls -A "$scratch/check-tmp")" ] || fail "the check left in its TMPDIR: $(ls -A "$scratch/check-tmp")"
left=$(ls -d /tmp/gpg.* 2>/dev/null | sort | comm -13 "$scratch/tmp-before" - || true)
[ -z "$left" ] || fail "the check left a gpg home in /tmp: $left"
! pgrep -f "gpg-agent.*$scratch/check-tmp" >/dev/null || fail "the check left a gpg-agent running"
echo "signed: with --key, the check leaves nothing in its temporary folder or /tmp, and no agent"
out=$("$check" "$scratch/signed" 2>&1) || fail "the signed folder fails without --key: $out"
grep -q -F "signatures checked only against the folder's own key, which proves nothing" <<<"$out" ||
  fail "without --key, check-release does not say what its signatures prove: $out"
echo "signed: the folder signed by the project's key passes with --key; without, check-release says what that proves"
signed_cases=(
  "signed-none|SHA256SUMS.asc|is in a signed release: missing"
  "signed-none|yum/$rpm|is signed by the site's key: it carries no signature"
  "signed-stranger|SHA256SUMS.asc|is a good signature by the site's key ($project)"
  "signed-stranger|apt/InRelease|is a good signature by the site's key ($project)"
  "signed-stranger|device-survey-archive-key.asc|is the site's key, $project: $stranger"
  "signed-stranger|yum/$rpm|is signed by the site's key ($project): its signatures are by another key (key ID $(tr A-F a-f <<<"${stranger: -8}"), not in the check)"
  "signed-other-rpm|yum/$rpm|is the release's $rpm, signed: its header or payload differs"
  "signed-unsigned-rpm|yum/$rpm|is signed by the site's key: it carries no signature"
  "signed-inrelease|apt/InRelease|signs the text of Release: it signs another"
)
signed_cases+=(
  "signed-inrelease-around|apt/InRelease|is one signed block and nothing else, as apt reads it"
  "signed-sha1|apt/InRelease|is a good signature by the site's key ($project): its digest is a weak one (OpenPGP hash algorithm 2)"
  "signed-release-fifo|apt/Release|is a regular file, read as it stands: a FIFO, not read"
  "signed-expired|SHA256SUMS.asc|is a good signature by the site's key ($expiring): gpg: the signature is by an expired key"
  "signed-expired|yum/$rpm|is signed by the site's key ($expiring), fit to sign: the key has expired"
  "signed-revoked|SHA256SUMS.asc|is a good signature by the site's key ($revoked): gpg: the signature is by a revoked key"
  "signed-revoked|apt/InRelease|is a good signature by the site's key ($revoked): gpg: the signature is by a revoked key"
  "signed-revoked|yum/$rpm|is signed by the site's key ($revoked), fit to sign: the key is revoked"
)
touches[signed-inrelease-around]="check-release: apt/"
touches[signed-sha1]="check-release: apt/"
touches[signed-release-fifo]="check-release: apt/"
touches[signed-expired]="check-release: SHA256SUMS.asc
check-release: apt/
check-release: yum/"
touches[signed-revoked]=${touches[signed-expired]}
# The key each case's folder is checked against: the site's.
site_key() { case $1 in signed-expired) echo "$scratch/expiring.asc" ;; signed-revoked) echo "$scratch/revoked.asc" ;;
  *) echo "$scratch/project.asc" ;; esac; }
for entry in "${signed_cases[@]}"; do
  IFS='|' read -r name file promise <<<"$entry"
  [ -d "$scratch/$name" ] || sign_plant "$name"
  status=0
  out=$(checked --key "$(site_key "$name")" "$scratch/$name" 2>&1) || status=$?
  expect_fault "$name" "$file" "$promise" "$out" "$status"
done
# The faults an installer reads otherwise than Python, in a release signed
# by the project's own key (a tampered build's, signed as made): refused
# with --key as without.
for entry in "${cases[@]}"; do
  IFS='|' read -r name file promise <<<"$entry"
  case $name in tar-* | image-xattr | image-config-twice | image-layers-twice | image-urls | image-cmd | image-digest-case | rpm-postin-program | \
                rpm-filecaps | rpm-config | rpm-verify | wheel-prefix | sbom-deep | sbom-not-json) ;;
    *) continue ;;
  esac
  if [ ! -d "$scratch/$name-signed" ]; then
    cp -a "$scratch/$name" "$scratch/$name-signed"
    make_true "$scratch/$name-signed" "$project"
  fi
  status=0
  out=$(checked --key "$scratch/project.asc" "$scratch/$name-signed" 2>&1) || status=$?
  ! grep -q -F "Traceback" <<<"$out" || fail "$name: check-release quoted a traceback: $out"
  expect_fault "$name" "$file" "$promise" "$out" "$status"
done
# A release signed with a subkey passes with the primary the site pinned.
sign_plant signed-subkey
out=$("$check" --key "$scratch/subkey.asc" "$scratch/signed-subkey" 2>&1) ||
  fail "a release signed by a subkey fails with --key of its primary: $out"
echo "signed-subkey: a release signed by a subkey passes with --key of its primary"

# A hostile .rpm, its digests true: its payload holds a link to a folder
# outside and a file under the link. Unpacked, it would write there.
mkdir -p "$scratch/outside"
cp -a "$dist" "$scratch/hostile"
rewrite_rpm "$scratch/hostile" "$version" "ln -s '$scratch/outside' usr/share/doc/device-survey-evil &&
  echo pwned >'$scratch/outside/pwned' && rm usr/share/doc/device-survey/stray &&
  extra_files='/usr/share/doc/device-survey-evil
/usr/share/doc/device-survey-evil/pwned'"
rm -f "$scratch/outside/pwned"
[ "$(rpm2cpio "$scratch/hostile/$rpm" | cpio -it --quiet 2>/dev/null | grep -c device-survey-evil)" -ge 1 ] ||
  fail "the hostile .rpm holds no link"
name=hostile make_true "$scratch/hostile"
status=0
out=$("$check" "$scratch/hostile" 2>&1) || status=$?
[ -z "$(ls -A "$scratch/outside")" ] || fail "checking the hostile .rpm wrote outside: $(ls -A "$scratch/outside")"
touches[hostile]="check-release: $rpm"
expect_fault hostile "$rpm" "holds no link" "$out" "$status"
echo "hostile: check-release wrote nothing through the .rpm's link"

# One build's package folder: the x86-64 target's files, their programs
# run here; then with a tarball whose program exits 1.
build_check() {
  local folder=$scratch/$1-build
  rm -rf "$folder"
  mkdir "$folder"
  cp "$scratch/$1/$tgz" "$scratch/$1/$deb" "$scratch/$1/$rpm" "$scratch/$1/$whl" "$folder"
  SOURCE_DATE_EPOCH=$epoch "$check" --target release-x86_64 \
    --run "$folder" 2>&1
}
out=$(build_check untouched) || fail "the untouched x86-64 files fail as a build's: $out"
cp -a "$dist" "$scratch/tgz-false"
rewrite_tar "$scratch/tgz-false" "$tgz" <<'EOF'
for i, (m, data) in enumerate(members):
    if m.name.endswith("/bin/device-survey"):
        members[i] = (m, open("/bin/false", "rb").read())
EOF
status=0
out=$(build_check tgz-false) || status=$?
touches[tgz-false]="check-release: $tgz"
expect_fault tgz-false "$tgz" "its program exits 0: exit status 1" "$out" "$status"
echo "check-release: every planted fault named; the untouched folder passes"
