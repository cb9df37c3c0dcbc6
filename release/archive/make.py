"""The tarball and the zip in the form reproducible-builds.org asks for:
members sorted by name; owner root (0:0) in a tarball; modes 0755 for
folders and programs, 0644 for the rest; every time the files' (ctx.epoch);
no name or time in the gzip header. The bytes of each member are kept.

    make(target, ctx)   each of ctx.files, as CPack packed it, rewritten
                        in place (CPack's tar and zip writers take members
                        in the order the file system lists them, with the
                        packer's owner)
"""
import gzip
import io
import os
import tarfile
import time
import zipfile

from common.context import MakeError


def tarball(path, epoch):
    with tarfile.open(path, "r:gz") as src:
        members = sorted(src.getmembers(), key=lambda m: m.name)
        contents = {m.name: src.extractfile(m).read() for m in members if m.isfile()}
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as dst:
        for m in members:
            m.uid = m.gid = 0
            m.uname = m.gname = "root"
            m.mtime = epoch
            m.mode = 0o755 if m.isdir() or m.mode & 0o111 else 0o644
            data = contents.get(m.name)
            dst.addfile(m, io.BytesIO(data) if data is not None else None)
    with open(path, "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, compresslevel=9, mtime=0) as z:
            z.write(out.getvalue())


def zipped(path, epoch):
    with zipfile.ZipFile(path) as src:
        entries = sorted(src.infolist(), key=lambda i: i.filename)
        contents = {i.filename: src.read(i) for i in entries}
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # zip times start in 1980
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as dst:
        for old in entries:
            info = zipfile.ZipInfo(old.filename, date_time=stamp)
            mode = (old.external_attr >> 16) & 0o777
            folder = old.filename.endswith("/")
            mode = 0o755 if folder or mode & 0o111 else 0o644
            info.external_attr = ((0o040000 if folder else 0o100000) | mode) << 16
            info.create_system = 3  # Unix, so that the modes are read
            info.compress_type = zipfile.ZIP_STORED if folder else zipfile.ZIP_DEFLATED
            dst.writestr(info, contents[old.filename])


def make(target, ctx):
    for path in ctx.files:
        if path.endswith(".tar.gz"):
            tarball(path, ctx.epoch)
        elif path.endswith(".zip"):
            zipped(path, ctx.epoch)
        else:
            raise MakeError(f"{os.path.basename(path)} is neither a tarball nor a zip")
