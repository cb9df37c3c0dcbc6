"""The tarball's and the Windows zip's promises, and a Windows program's."""
import io
import os
import re
import tarfile

import model
from common.linux import LINUX_FILES, NO_DLL, RUNTIME_DLL, WITH_RUNTIME_LICENCE, check_docs, members_as_promised
from common.reading import as_installer_reads, decompress, tar_read, zip_as_promised, zip_read
from common.windows import check_windows


def tgz_carries(path):
    """The one time every member has (None: they differ); no commit."""
    with open(path, "rb") as f:
        with tarfile.open(fileobj=io.BytesIO(decompress(f.read(), "gz")), mode="r:") as t:
            times = {m.mtime for m in t.getmembers()}
    return (times.pop() if len(times) == 1 else None), None


FORMATS = {"TGZ": {"files": "target", "licence": "with_runtime", "holds": "target", "carries": tgz_carries,
                   "tools": ["gzip"]},
           "ZIP": {"files": "target", "licence": "with_runtime", "holds": "target"}}


def check(file, target, ctx):
    {"TGZ": check_tgz, "ZIP": check_zip}[ctx.format](ctx, file, target)


def check_tgz(ctx, name, target):
    top = name[: -len(".tar.gz")] + "/"
    path, epoch = ctx.path(name), ctx.epoch
    with open(path, "rb") as f:
        data = decompress(f.read(), "gz")
    # tar, and EasyBuild through it, read the tarball through gzip.
    as_installer_reads(ctx, name, "tar", data, ["gzip", "-dc", path])
    members = tar_read(ctx, name, data)
    files = members_as_promised(ctx, name, members, epoch, LINUX_FILES, top)
    check_docs(ctx, name, files, top, WITH_RUNTIME_LICENCE, target)


def check_zip(ctx, name, target):
    top = name[: -len(".zip")] + "/"
    members = zip_read(ctx, name, ctx.path(name))
    dll = [i.filename for i, _ in members if re.fullmatch(re.escape(top) + RUNTIME_DLL, i.filename)]
    want = [(top + p, mode) for _, mode, p in
            model.members_of("windows", runtime_dll=os.path.basename(dll[0]) if dll else NO_DLL)]
    files = zip_as_promised(ctx, name, members, ctx.epoch, want)
    check_windows(ctx, name, files, top, target, WITH_RUNTIME_LICENCE, dll)
