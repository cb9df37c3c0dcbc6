"""Which module makes and checks each format: release/FOLDER/, its check
in check.py and its maker in make.py, each folder found by its files (a
format more is a folder more). Each check has one entry point,
check(file, target, ctx) (common.context.CheckContext); each maker one,
make(target, ctx) (common.context.MakeContext). A module is loaded once,
under the name ROLE_FOLDER.

Each check.py states, in FORMATS, what each of its formats' files are, for
the code that knows no format (the release check, the SBOM, make release):

    files     "target": one file of each target it is made for
              (model.file_name); "release": one file of the whole release
              (model.release_file); "folder": a folder of the release,
              named as the format, that no list of files names
    targets   for "target": "listed" (default: the targets whose presets
              list the format) or "linux" (every Linux target)
    licence   the licence its files are under, a key of the promises'
              licences (none: NOASSERTION)
    holds     the programs it holds: "target" (its target's), "linux"
              (every Linux target's); none
    glibc     True: it holds the glibc of each Linux target's architecture
              (make release's input libc6-ARCH, ARCH as OCI names it)
    carries   carries(path): the commit's time and the commit the file
              carries, each None where it carries none
    folders   for a folder: the folders in it, "/"-separated
    tools     the tools its check runs (tools/packages.list names their
              packages)
    misnamed  misnamed(file, version, targets): for a file of no expected
              name that is this format's file of a target under another
              name, (target, the promise its name breaks, what it has)

Each make.py's first docstring line says what it makes; a maker of the
whole release's files states its step of make release (release/release.sh)
in STEP:

    phase     "files": before the .buildinfo; "lists": after it, before
              SHA256SUMS; "signs": after SHA256SUMS
    takes     what make release gives it: homepage, commit, glibc (the
              glibc inputs), records (each build's inputs)
    makes     what it writes into the files' folder, made again from none
              of it ({key}: the key's file); default: its formats' files
    uses      its checks as a site uses its files: [name, script under
              release/, arguments], an argument {files} (the files'
              folder), {file} (its first file), {version}, {driver} (the
              stand-in driver library) or {scratch} (the check's own
              folder)

The .deb and the .rpm have no maker here: CPack's own generators write
them, in each target's workflow (with packages/rpmbuild-own-home.sh as its
rpmbuild), and their writers need no rewriting."""
import functools
import importlib.machinery
import os
import sys
import types

import model

RELEASE = os.path.join(model.REPO, "release")
PHASES = ["files", "lists", "signs"]


def _folders(role):
    """The folders of release/ that have a ROLE.py, sorted."""
    return sorted(f for f in os.listdir(RELEASE) if os.path.isfile(os.path.join(RELEASE, f, f"{role}.py")))


@functools.lru_cache(maxsize=None)
def formats():
    """{format: folder} of every format a check.py states."""
    found = {}
    for folder in _folders("check"):
        for fmt in getattr(module(folder), "FORMATS", {}):
            if fmt in found:
                raise KeyError(f"the format {fmt} is stated by release/{found[fmt]}/ and release/{folder}/")
            found[fmt] = folder
    return found


@functools.lru_cache(maxsize=None)
def makers():
    """{maker: what it makes} of every make.py, from its docstring's first line."""
    return {folder: ((module(folder, "make").__doc__ or "").strip().split("\n")[0].rstrip(":."))
            for folder in _folders("make")}


def steps():
    """(maker, STEP) of each maker with a step, in the phases' order."""
    found = [(m, getattr(module(m, "make"), "STEP", None)) for m in makers()]
    return sorted(((m, s) for m, s in found if s), key=lambda ms: PHASES.index(ms[1]["phase"]))


def made_by(maker, version):
    """The names in the files' folder that MAKER's step writes."""
    step = module(maker, "make").STEP
    if "makes" in step:
        return [n.format(key=model.KEY_FILE) for n in step["makes"]]
    return [name for name, (fmt, _) in release_files(version, model.targets()).items() if formats()[fmt] == maker]


def module(folder, role="check"):
    """release/FOLDER/ROLE.py, loaded once."""
    name = f"{role}_{folder}"
    if name not in sys.modules:
        path = os.path.join(model.REPO, "release", folder, f"{role}.py")
        loaded = types.ModuleType(name)
        loaded.__file__ = path
        sys.modules[name] = loaded
        importlib.machinery.SourceFileLoader(name, path).exec_module(loaded)
    return sys.modules[name]


def declared(fmt):
    """What FMT states of its files (FORMATS above)."""
    return module(formats()[fmt]).FORMATS[fmt]


def release_files(version, targets):
    """{name: (format, target)} of every file and folder of a release of
    TARGETS (target None: a file of the whole release)."""
    found = {}
    for fmt in formats():
        files = declared(fmt)["files"]
        if files == "target":
            for t in targets:
                if made_for(fmt, t):
                    found[model.file_name(fmt, version, t)] = (fmt, t)
        elif files == "release":
            found[model.release_file(fmt, version)] = (fmt, None)
        else:
            found[fmt] = (fmt, None)
    return found


def made_for(fmt, target):
    """Whether FMT's files include one of TARGET's."""
    if declared(fmt).get("targets", "listed") == "linux":
        return not target["windows"]
    return fmt in target["formats"]


def folders():
    """The folders of a release, and the folders in them."""
    found = []
    for fmt in formats():
        if declared(fmt)["files"] == "folder":
            found += [fmt] + [f"{fmt}/{inner}" for inner in declared(fmt).get("folders", [])]
    return found


def tools():
    """Every tool the checks run."""
    return sorted({tool for fmt in formats() for tool in declared(fmt).get("tools", [])})


def listed(fmt):
    """Whether the release's lists of files (SHA256SUMS, the SBOM) name FMT's."""
    return declared(fmt)["files"] != "folder"


def licence(fmt):
    """The SPDX licence of FMT's files, or NOASSERTION."""
    key = declared(fmt).get("licence")
    return model.PROMISES["licences"][key] if key else "NOASSERTION"


def check(fmt, file, target, ctx, work):
    """FILE, of TARGET, checked as the format FMT, in WORK, a folder of its own."""
    module(formats()[fmt]).check(file, target, ctx.of_file(fmt, work))


def make(folder, target, ctx):
    """What the maker FOLDER makes, of TARGET (None: of the whole release)."""
    if folder not in makers():
        raise KeyError(f"no maker {folder}: one of {', '.join(makers())}")
    module(folder, "make").make(target, ctx)
