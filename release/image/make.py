#!/usr/bin/env python3
"""The release's container image, for podman, docker and Charliecloud.

One OCI archive holds an image for each Linux target under one index,
each FROM scratch with the
release program, the glibc files it needs from Debian's libc6 of that
architecture (with glibc's copyright file, and a note of the Debian
source package and version they are built from and where the archive
publishes it), the project's copyright file, the empty folders and the
user and group files an unprivileged runtime binds onto, and the program
as entrypoint, run as the unprivileged user 65534:

    make(None, ctx)     ctx.out/device-survey-VERSION-oci.tar, named
                        device-survey:VERSION, from the release tarballs
                        in ctx.out and ctx.inputs libc6-ARCH (libc6's .deb
                        of each target's architecture, as OCI names it)

The index and each manifest carry the org.opencontainers.image
annotations (title, description, version, revision ctx.commit, source
ctx.homepage, licenses, created at ctx.epoch). Every byte is fixed by the
inputs and ctx.epoch: members sorted, owner root, times ctx.epoch, gzip
without name or time.
"""
import gzip
import hashlib
import io
import json
import os
import subprocess
import tarfile

import model

# What the image promises (release/promises.json): its glibc files (the
# libraries the release program needs, which release/common/binary.py
# holds it to, and the loader, under Debian's paths), user, folders,
# annotations and licences.
PROMISES = model.PROMISES
IMAGE = PROMISES["image"]
# The image's targets, by their architecture as OCI names it, in the
# targets' order.
TARGETS = {model.names(t)["oci"]: t for t in model.linux_targets()}


def glibc_source_note(deb, arch):
    """Where the image's glibc files come from: the binary package, its
    source package and version, and the source's place in the archive."""
    fields = {k: subprocess.run(["dpkg-deb", "-f", deb, k], check=True, stdout=subprocess.PIPE,
                                text=True).stdout.strip() for k in ("Package", "Version", "Source")}
    source, _, version = (fields["Source"] or fields["Package"]).partition(" (")
    version = version.rstrip(")") or fields["Version"]
    pool = model.debian_pool(source)
    return IMAGE["glibc_note"].format(package=fields["Package"], package_version=fields["Version"], oci=arch,
                                      source=source, source_version=version, pool=pool,
                                      plain_version=version.split(":", 1)[-1]).encode()


def deb_files(deb):
    """The files of a .deb's data, by path without the leading './'."""
    data = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], check=True, stdout=subprocess.PIPE).stdout
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        return {m.name[2:]: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


def tarball_files(path):
    with tarfile.open(path, "r:gz") as t:
        return {m.name.split("/", 1)[1]: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}


# What an unprivileged runtime (Charliecloud's ch-run) binds its own onto:
# the kernel's file systems, a /tmp, and the user and group files it
# writes the caller into. Empty folders and files naming root and the
# user the image runs as.
MOUNT_POINTS = {folder: int(mode, 8) for folder, mode in IMAGE["mount_points"].items()}
FILE_MODES = {path: int(mode, 8) for kind, mode, path in PROMISES["members"]["image"] if kind == "f"}
PASSWD = model.lines_file("passwd")
GROUP = model.lines_file("group")


def layer(files, links, epoch, empty=None):
    """A layer tar: FILES {path: (bytes, mode)}, LINKS {path: target},
    EMPTY {folder: mode}, with every parent folder, sorted."""
    folders = dict(empty or {})
    for path in list(files) + list(links):
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            folders.setdefault("/".join(parts[:i]), 0o755)
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
        for path in sorted(set(folders) | set(files) | set(links)):
            info = tarfile.TarInfo(path)
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "root", "root"
            if path in folders:
                info.type, info.mode = tarfile.DIRTYPE, folders[path]
                t.addfile(info)
            elif path in links:
                info.type, info.linkname, info.mode = tarfile.SYMTYPE, links[path], 0o777
                t.addfile(info)
            else:
                data, info.mode = files[path]
                info.size = len(data)
                t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def gz(data):
    out = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=0) as z:
        z.write(data)
    return out.getvalue()


# Its step of make release: what it is given, and its checks as sites
# use it (common/registry.py, STEP).
STEP = {"phase": "files", "takes": ["commit", "homepage", "glibc"],
        "uses": [["container", "image/podman.sh", "{file}", "{driver}", "{files}", "{scratch}"],
                 ["charliecloud", "image/charliecloud.sh", "{file}", "{driver}", "{scratch}"]]}


def make(target, ctx):
    dist, version, commit, homepage, epoch = ctx.out, ctx.version, ctx.commit, ctx.homepage, ctx.epoch
    debs = {arch: ctx.input(f"libc6-{arch}") for arch in TARGETS}
    created = model.iso_time(epoch)
    summary = model.description()[0].strip()
    values = dict(summary=summary, version=version, commit=commit, homepage=homepage, created=created,
                  licences=PROMISES["licences"]["image"])
    annotations = {key: template.format(**values) for key, template in IMAGE["annotations"].items()}
    blobs = {}

    def blob(data, media_type, **extra):
        digest = "sha256:" + hashlib.sha256(data).hexdigest()
        blobs[digest] = data
        return dict(mediaType=media_type, digest=digest, size=len(data), **extra)

    def canonical(obj):
        return json.dumps(obj, sort_keys=True, separators=(",", ":")).encode()

    manifests = []
    for arch, target in TARGETS.items():
        release = tarball_files(os.path.join(dist, model.expected_files(version, target)["TGZ"]))
        deb = debs[arch]
        libc = deb_files(deb)
        names = model.names(target)
        lib = f"lib/{names['triplet']}"
        contents = {
            IMAGE["entrypoint"][0].lstrip("/"): release[model.member(model.PACKAGE)],
            "usr/" + model.member("copyright"): release[model.member("copyright")],
            "usr/share/doc/libc6/copyright": libc["usr/share/doc/libc6/copyright"],
            "usr/share/doc/libc6/source": glibc_source_note(deb, arch),
            "etc/passwd": PASSWD,
            "etc/group": GROUP,
        }
        # Each file at the mode its promise gives it; a file it has no
        # promise for is the maker's fault.
        files = {path: (data, FILE_MODES[path]) for path, data in contents.items()}
        loader = names["loader"]
        for name in PROMISES["glibc_libraries"] + [loader]:
            files[f"{lib}/{name}"] = (libc[f"{lib}/{name}"], 0o755)
        links = {names["loader_link"]: f"/{lib}/{loader}"}
        tar = layer(files, links, epoch, MOUNT_POINTS)
        layer_descriptor = blob(gz(tar), "application/vnd.oci.image.layer.v1.tar+gzip")
        config = {
            "architecture": arch, "os": "linux", "created": created,
            "config": {"Entrypoint": IMAGE["entrypoint"], "Env": IMAGE["env"], "User": IMAGE["user"],
                       "Labels": annotations},
            "rootfs": {"type": "layers", "diff_ids": ["sha256:" + hashlib.sha256(tar).hexdigest()]},
            "history": [{"created": created, "created_by": IMAGE["history_created_by"]}],
        }
        manifest = {
            "schemaVersion": 2, "mediaType": "application/vnd.oci.image.manifest.v1+json",
            "config": blob(canonical(config), "application/vnd.oci.image.config.v1+json"),
            "layers": [layer_descriptor],
            "annotations": annotations,
        }
        manifests.append(blob(canonical(manifest), "application/vnd.oci.image.manifest.v1+json",
                              platform={"architecture": arch, "os": "linux"}))
    image_index = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json",
                   "manifests": manifests, "annotations": annotations}
    # One name, device-survey:VERSION, for both images: podman load takes an
    # archive of one name only, and podman, docker and skopeo pick the
    # machine's platform from the image index under it.
    top = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.index.v1+json",
           "manifests": [blob(canonical(image_index), "application/vnd.oci.image.index.v1+json",
                              annotations={"org.opencontainers.image.ref.name": IMAGE["ref_name"].format(version=version)})],
           "annotations": annotations}
    entries = {"oci-layout": canonical({"imageLayoutVersion": "1.0.0"}), "index.json": canonical(top)}
    for digest, data in blobs.items():
        entries["blobs/sha256/" + digest.split(":", 1)[1]] = data
    out = os.path.join(dist, PROMISES["file_names"]["image"].format(version=version))
    with tarfile.open(out, "w", format=tarfile.GNU_FORMAT) as t:
        folders = {"blobs", "blobs/sha256"}
        for path in sorted(folders | set(entries)):
            info = tarfile.TarInfo(path)
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "root", "root"
            if path in folders:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                t.addfile(info)
            else:
                info.mode, info.size = 0o644, len(entries[path])
                t.addfile(info, io.BytesIO(entries[path]))
    print(f"make image: {out}")
