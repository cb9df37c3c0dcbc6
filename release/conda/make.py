"""The conda packages of the Linux targets and their channel, for conda, mamba and pixi:

    make(None, ctx)     for each Linux target, ctx.out/device-survey-
                        VERSION-BUILD.conda, from its release tarball in
                        ctx.out; and ctx.out/conda/, a channel of them (a
                        subdir each, and noarch), indexed by py-rattler

Each package holds the target's program and man page, its licence file
(the tarball's copyright file, naming the runtime linked in), and its
index: the __glibc virtual package at the target's glibc baseline as its
dependency, the oldest driver its runtime starts with (the man page's
DRIVERS SERVED: N.0 for runtime N.x) as a __cuda constraint, and the
licences of the program and the runtime. Every byte is fixed by the
tarballs, ctx.homepage and ctx.epoch: members sorted, owner root, times
ctx.epoch, zstd at the promised level by the pinned zstandard (of the
running Python's release: tools/inputs.lock, zstandard-cpXY), the zip's
members stored at ctx.epoch's time. conda-package-handling is not used to
write them: it stamps the zip with the time of the run."""
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

import model
from common.context import MakeError
from common.reading import zip_time

PROMISES = model.PROMISES
CONDA = PROMISES["conda"]
HERE = os.path.dirname(os.path.abspath(__file__))
# Its step of make release, and its check as a site uses it
# (common/registry.py, STEP).
STEP = {"phase": "files", "takes": ["homepage"],
        "uses": [["conda", "conda/install.sh", "{files}", "{scratch}"]]}


def tools():
    """The pinned py-rattler and zstandard, in a virtual environment of
    the build's tools (TOOLS, or build/tools): its python."""
    role = f"zstandard-cp{sys.version_info.major}{sys.version_info.minor}"
    with open(os.path.join(model.REPO, "tools", "inputs.lock"), encoding="utf-8") as f:
        if not any(line.split()[:1] == [role] for line in f):
            raise MakeError(f"no pinned zstandard for Python {sys.version_info.major}.{sys.version_info.minor} "
                            f"({role} in tools/inputs.lock)")
    where = os.environ.get("TOOLS") or os.path.join(model.REPO, "build", "tools")
    done = subprocess.run([os.path.join(model.REPO, "tools", "tool-venv.sh"), where, "conda", "py-rattler", role],
                          stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise MakeError("cannot install py-rattler and zstandard (tools/tool-venv.sh)")
    return os.path.join(done.stdout.strip(), "bin", "python")


def tool(python, *args):
    done = subprocess.run([python, "-I", "-B", os.path.join(HERE, "tool.py"), *args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise MakeError(done.stderr.strip() or f"tool.py {args[0]} failed")
    return done.stdout


def tar(files, epoch):
    """An ustar of FILES ({path: (bytes, mode)}), sorted, owned by root."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for path in sorted(files):
            data, mode = files[path]
            info = tarfile.TarInfo(path)
            info.size, info.mode, info.mtime = len(data), mode, epoch
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def as_json(value):
    return (json.dumps(value, indent=2, sort_keys=True) + "\n").encode()


def package(python, target, tarball, homepage, version, epoch, work):
    """The .conda of TARGET, as bytes."""
    names = model.names(target)
    subdir, build = names["conda"], names["conda_build"]
    if build != f"{subdir.replace('-', '_')}_{CONDA['build_number']}":
        raise MakeError(f"{target['name']}'s conda_build is {build}, not its subdir's name with _ and the build number")
    with tarfile.open(tarball, "r:gz") as t:
        top = os.path.commonpath(t.getnames())
        read = {m.name[len(top) + 1:]: t.extractfile(m).read() for m in t.getmembers() if m.isfile()}
    pkg = {path: (read[path], int(mode, 8)) for _, mode, path in CONDA["pkg"]}
    major, minor = target["baseline"].split(".")
    values = dict(glibc_major=major, glibc_minor=minor, driver=target["runtime"].split(".")[0] + ".0")
    licence = PROMISES["licences"]["with_runtime"]
    summary, text = model.description()
    index = {"arch": target["arch"], "build": build, "build_number": CONDA["build_number"],
             "constrains": [c.format(**values) for c in CONDA["constrains"]],
             "depends": [d.format(**values) for d in CONDA["depends"]], "license": licence,
             "name": model.PACKAGE, "platform": "linux", "subdir": subdir, "timestamp": epoch * 1000,
             "version": version}
    about = {"description": text.rstrip("\n"), "home": homepage, "license": licence, "summary": summary}
    paths = {"paths": [{"_path": p, "path_type": "hardlink", "sha256": hashlib.sha256(pkg[p][0]).hexdigest(),
                        "size_in_bytes": len(pkg[p][0])} for p in sorted(pkg)], "paths_version": 1}
    info = {"info/about.json": as_json(about), "info/files": "".join(p + "\n" for p in sorted(pkg)).encode(),
            "info/index.json": as_json(index), "info/licenses/copyright": read[model.member("copyright")],
            "info/paths.json": as_json(paths)}
    modes = {path: int(mode, 8) for _, mode, path in CONDA["info"]}
    if sorted(info) != sorted(modes):
        raise MakeError(f"the promises' conda.info is not what the maker writes: {sorted(info)}")
    dist = model.file_name("CONDA", version, target)[: -len(".conda")]
    parts = {}
    for part, files in (("pkg", pkg), ("info", {p: (d, modes[p]) for p, d in info.items()})):
        raw, packed = os.path.join(work, f"{part}.tar"), os.path.join(work, f"{part}.tar.zst")
        with open(raw, "wb") as f:
            f.write(tar(files, epoch))
        tool(python, "compress", str(CONDA["zstd_level"]), raw, packed)
        with open(packed, "rb") as f:
            parts[f"{part}-{dist}.tar.zst"] = f.read()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_STORED) as z:
        for name, data in [("metadata.json", json.dumps(CONDA["metadata"]).encode())] + list(parts.items()):
            member = zipfile.ZipInfo(name, date_time=zip_time(epoch))
            member.create_system, member.external_attr = 3, 0o644 << 16
            z.writestr(member, data)
    return out.getvalue()


def make(target, ctx):
    python = tools()
    channel = os.path.join(ctx.out, "conda")
    shutil.rmtree(channel, ignore_errors=True)
    os.makedirs(os.path.join(channel, "noarch"))
    with tempfile.TemporaryDirectory() as work:
        for t in model.linux_targets():
            tarball = os.path.join(ctx.out, model.file_name("TGZ", ctx.version, t))
            if not os.path.isfile(tarball):
                raise MakeError(f"no {tarball}")
            name = model.file_name("CONDA", ctx.version, t)
            data = package(python, t, tarball, ctx.homepage, ctx.version, ctx.epoch, work)
            subdir = os.path.join(channel, model.names(t)["conda"])
            os.makedirs(subdir, exist_ok=True)
            for path in (os.path.join(ctx.out, name), os.path.join(subdir, name)):
                with open(path, "wb") as f:
                    f.write(data)
                os.utime(path, (ctx.epoch, ctx.epoch))
            print(f"make conda: {os.path.join(ctx.out, name)}")
    tool(python, "index", channel)
    # The indexer's own scratch folder, where it leaves one, is no part of
    # the channel.
    shutil.rmtree(os.path.join(channel, ".tmp"), ignore_errors=True)
    # The indexer stamps each package with the time it ran: the commit's
    # time instead, in the indexer's own bytes.
    subdirs = [model.names(t)["conda"] for t in model.linux_targets()] + ["noarch"]
    if sorted(os.listdir(channel)) != sorted(subdirs):
        raise MakeError(f"the indexed channel holds {sorted(os.listdir(channel))}, not the subdirs {sorted(subdirs)}")
    for subdir in subdirs:
        path = os.path.join(channel, subdir, "repodata.json")
        with open(path, "rb") as f:
            data = f.read()
        count = len(json.loads(data).get("packages.conda", {}))
        data, stamped = re.subn(rb'"indexed_timestamp":[0-9]+', b'"indexed_timestamp":%d' % (ctx.epoch * 1000), data)
        if stamped != count:
            raise MakeError(f"conda/{subdir}/repodata.json: {stamped} indexed_timestamp for {count} packages")
        with open(path, "wb") as f:
            f.write(data)
    print(f"make conda: {channel}/, indexed")
