"""The conda packages' and their channel's promises, read as conda's
installers read them: the .conda a stored zip of exactly metadata.json
(format 2) and its two zstd tars, pkg- and info-, each one frame
(zstandard, pinned); the info tar exactly its index, paths, files, about
and licence, with its index's and about's exact keys and values (the
__glibc dependency, the __cuda constraint, the licences) and paths.json
naming each file of the pkg tar by its sha256 and size; the pkg tar
exactly the program and the man page, which are the other files' own;
the channel exactly a subdir for each Linux target's architecture and
noarch, each a repodata.json listing exactly that subdir's package, by
its index, size, md5 and sha256, and the package itself, the same bytes as
the release's."""
import hashlib
import json
import os
import subprocess
import sys
import zipfile

import model
from common.context import Broken
from common.linux import WITH_RUNTIME_LICENCE, check_docs, members_as_promised
from common.reading import exactly, tar_read, zip_read, zip_time

PROMISES = model.PROMISES
CONDA = PROMISES["conda"]
LIMIT = PROMISES["limits"]["member_bytes"]
HERE = os.path.dirname(os.path.abspath(__file__))
# The channel's subdirs: the Linux targets' architectures, as conda names
# them, and noarch.
SUBDIRS = [model.names(t)["conda"] for t in model.linux_targets()] + ["noarch"]
FORMATS = {"CONDA": {"files": "target", "targets": "linux", "licence": "with_runtime", "holds": "target"},
           "conda": {"files": "folder", "folders": SUBDIRS}}


def strict_json(ctx, name, what, data):
    """DATA as JSON whose every key is given once; None where it is not."""
    def pairs(items):
        keys = [k for k, _ in items]
        if len(set(keys)) != len(keys):
            raise ValueError(f"a key given twice: {sorted(k for k in keys if keys.count(k) > 1)}")
        return dict(items)
    try:
        return json.loads(data.decode("utf-8"), object_pairs_hook=pairs)
    except (UnicodeDecodeError, ValueError) as e:
        ctx.fault(name, f"its {what} is JSON, each key once", str(e))
        return None


def zstandard(ctx):
    """The unpacked pinned zstandard of this Python's release, in the
    check's folder: its path."""
    role = f"zstandard-cp{sys.version_info.major}{sys.version_info.minor}"
    fetched = subprocess.run([os.path.join(model.REPO, "tools", "fetch.sh"), role],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if fetched.returncode != 0:
        raise Broken(f"cannot fetch {role}, to read zstd with: {fetched.stderr.strip().splitlines()[-1:]}")
    where = os.path.join(ctx.work, "zstandard")
    with zipfile.ZipFile(fetched.stdout.strip()) as z:
        z.extractall(where)
    return where


def unzstd(ctx, path, data, what):
    """DATA, one zstd frame, decompressed by the pinned zstandard."""
    packed, raw = os.path.join(ctx.work, what + ".zst"), os.path.join(ctx.work, what)
    with open(packed, "wb") as f:
        f.write(data)
    done = subprocess.run([sys.executable, "-I", "-B", os.path.join(HERE, "tool.py"), "--path", path, "decompress",
                           str(LIMIT), packed, raw], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise Broken(f"its {what}.zst: {done.stderr.strip().split(': ', 2)[-1]}")
    with open(raw, "rb") as f:
        return f.read()


def index_of(target, version, epoch):
    """The index.json a target's package promises."""
    names = model.names(target)
    major, minor = target["baseline"].split(".")
    values = dict(glibc_major=major, glibc_minor=minor, driver=target["runtime"].split(".")[0] + ".0")
    want = {"arch": target["arch"], "build": names["conda_build"], "build_number": CONDA["build_number"],
            "constrains": [c.format(**values) for c in CONDA["constrains"]],
            "depends": [d.format(**values) for d in CONDA["depends"]], "license": WITH_RUNTIME_LICENCE,
            "name": model.PACKAGE, "platform": "linux", "subdir": names["conda"], "version": version}
    if epoch is not None:
        want["timestamp"] = epoch * 1000
    return want


def check(file, target, ctx):
    {"CONDA": check_package, "conda": check_channel}[ctx.format](ctx, file, target)


def check_package(ctx, name, target):
    epoch, ver = ctx.epoch, ctx.version
    dist = name[: -len(".conda")]
    members = zip_read(ctx, name, ctx.path(name))
    parts = {"metadata.json": None, f"pkg-{dist}.tar.zst": None, f"info-{dist}.tar.zst": None}
    got = {("f", i.filename) for i, _ in members}
    if got != {("f", p) for p in parts}:
        ctx.fault(name, f"holds exactly {', '.join(parts)}", ", ".join(sorted(p for _, p in got)))
    for info, data in members:
        if info.compress_type != zipfile.ZIP_STORED:
            ctx.fault(name, "its members are stored, as conda's installers stream them", f"{info.filename} is compressed")
        if epoch is not None and info.date_time != zip_time(epoch):
            ctx.fault(name, f"every member's time is the commit's ({epoch})", f"{info.filename} has {info.date_time}")
        if info.filename in parts:
            parts[info.filename] = data
    if parts["metadata.json"] is not None:
        if strict_json(ctx, name, "metadata.json", parts["metadata.json"]) != CONDA["metadata"]:
            ctx.fault(name, f"its metadata.json is {json.dumps(CONDA['metadata'])}", parts["metadata.json"][:80])
    if parts[f"pkg-{dist}.tar.zst"] is None or parts[f"info-{dist}.tar.zst"] is None:
        return
    path = zstandard(ctx)
    tars = {}
    for part, promised in (("pkg", CONDA["pkg"]), ("info", CONDA["info"])):
        raw = unzstd(ctx, path, parts[f"{part}-{dist}.tar.zst"], f"{part}.tar")
        tars[part] = members_as_promised(ctx, name, tar_read(ctx, name, raw), epoch,
                                         [(k, int(m, 8), p) for k, m, p in promised], "",
                                         holds=f"its {part} tar holds exactly {', '.join(p for _, _, p in promised)}")
    info, pkg = tars["info"], tars["pkg"]
    index = strict_json(ctx, name, "index.json", info["info/index.json"]) if "info/index.json" in info else None
    if index is not None:
        want = index_of(target, ver, epoch)
        keys = set(CONDA["index_keys"]) if epoch is not None else set(CONDA["index_keys"]) - {"timestamp"}
        exactly(ctx, name, "its index.json gives exactly the promised keys",
                {("k", 0, k) for k in index if k in keys or k not in CONDA["index_keys"]}, {("k", 0, k) for k in keys})
        for key, value in want.items():
            if index.get(key) != value:
                ctx.fault(name, f"its index.json's {key} is {json.dumps(value)}", json.dumps(index.get(key)))
    about = strict_json(ctx, name, "about.json", info["info/about.json"]) if "info/about.json" in info else None
    if about is not None:
        exactly(ctx, name, "its about.json gives exactly the promised keys",
                {("k", 0, k) for k in about}, {("k", 0, k) for k in CONDA["about_keys"]})
        summary, text = model.description()
        for key, value in (("summary", summary), ("description", text.rstrip("\n")), ("license", WITH_RUNTIME_LICENCE)):
            if about.get(key) != value:
                ctx.fault(name, f"its about.json's {key} is doc/description's", json.dumps(about.get(key))[:80])
        if "home" in about:
            ctx.release.agree("homepage", name, about["home"])
    paths = strict_json(ctx, name, "paths.json", info["info/paths.json"]) if "info/paths.json" in info else None
    if paths is not None:
        want = {"paths": [{"_path": p, "path_type": "hardlink", "sha256": hashlib.sha256(pkg[p]).hexdigest(),
                           "size_in_bytes": len(pkg[p])} for p in sorted(pkg)], "paths_version": 1}
        if paths != want:
            ctx.fault(name, "its paths.json names each file of its pkg tar, a hard link, by its sha256 and size",
                      json.dumps(paths)[:120])
    if info.get("info/files") is not None and info["info/files"] != "".join(p + "\n" for p in sorted(pkg)).encode():
        ctx.fault(name, "its info/files lists its pkg tar's files", info["info/files"][:80])
    # The program, the man page and the licence file: the other files' own.
    files = dict(pkg)
    if "info/licenses/copyright" in info:
        files[model.member("copyright")] = info["info/licenses/copyright"]
    check_docs(ctx, name, files, "", WITH_RUNTIME_LICENCE, target)


def check_channel(ctx, name, target):
    """conda/: a subdir each, its repodata.json and its package."""
    channel = ctx.path(name)
    linux = {model.names(t)["conda"]: t for t in ctx.linux}
    found = sorted(os.listdir(channel))
    if found != sorted(SUBDIRS):
        ctx.fault(name + "/", f"holds exactly the subdirs {', '.join(sorted(SUBDIRS))}", ", ".join(found) or "nothing")
    for subdir in sorted(set(found) & set(SUBDIRS)):
        where = f"{name}/{subdir}/"
        target = linux.get(subdir)
        package = model.file_name("CONDA", ctx.version, target) if target else None
        entries = sorted(os.listdir(os.path.join(channel, subdir)))
        want = sorted(["repodata.json"] + ([package] if package else []))
        if entries != want:
            ctx.fault(where, f"holds exactly {', '.join(want)}", ", ".join(entries) or "nothing")
        if "repodata.json" not in entries:
            continue
        with open(os.path.join(channel, subdir, "repodata.json"), "rb") as f:
            repodata = strict_json(ctx, where + "repodata.json", "text", f.read())
        if repodata is None:
            continue
        exactly(ctx, where + "repodata.json", "gives exactly the promised keys",
                {("k", 0, k) for k in repodata}, {("k", 0, k) for k in CONDA["repodata"]})
        if repodata.get("info") != {"subdir": subdir} or repodata.get("packages") != {} \
                or repodata.get("repodata_version") != 1:
            ctx.fault(where + "repodata.json", f"is the repodata of {subdir}, with .conda packages alone",
                      json.dumps({k: repodata.get(k) for k in ("info", "packages", "repodata_version")})[:120])
        listed = repodata.get("packages.conda")
        if not isinstance(listed, dict) or sorted(listed) != ([package] if package else []):
            ctx.fault(where + "repodata.json", f"lists exactly {package or 'no package'}",
                      ", ".join(sorted(listed)) if isinstance(listed, dict) else repr(listed))
            continue
        if not package:
            continue
        record = listed[package]
        with open(os.path.join(channel, subdir, package), "rb") as f:
            copy = f.read()
        try:
            with open(ctx.path(package), "rb") as f:
                own = f.read()
        except OSError:
            own = None
        if own is not None and copy != own:
            ctx.fault(where + package, f"is the release's {package}", "it differs")
        # The record is the package's own index, as an installer takes it
        # (the package's check holds the index to its promises), with the
        # package's size and sums and the commit's time.
        index = package_index(ctx, where + package, os.path.join(channel, subdir, package))
        if index is None:
            continue
        want = dict(index, md5=hashlib.md5(copy).hexdigest(), sha256=hashlib.sha256(copy).hexdigest(), size=len(copy))
        if ctx.epoch is not None:
            want["indexed_timestamp"] = ctx.epoch * 1000
        exactly(ctx, where + "repodata.json", f"gives exactly its package's index keys and {', '.join(CONDA['repodata_keys'])}",
                {("k", 0, k) for k in record if k in want or k != "indexed_timestamp"}, {("k", 0, k) for k in want})
        for key, value in want.items():
            if record.get(key) != value:
                ctx.fault(where + "repodata.json", f"gives {package}'s {key} as the package has it, {json.dumps(value)}",
                          json.dumps(record.get(key)))


def package_index(ctx, name, path):
    """The index.json of the .conda at PATH (None, a fault of NAME, where it
    cannot be read)."""
    try:
        members = dict((i.filename, data) for i, data in zip_read(ctx, name, path))
        dist = os.path.basename(path)[: -len(".conda")]
        raw = unzstd(ctx, zstandard(ctx), members[f"info-{dist}.tar.zst"], "channel-info.tar")
        found = {m.path: m.data for m in tar_read(ctx, name, raw)}
        return strict_json(ctx, name, "index.json", found["info/index.json"])
    except (Broken, KeyError) as e:
        ctx.fault(name, "is a .conda with its index", str(e))
        return None
