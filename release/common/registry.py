"""Which module makes and checks each format: release/FOLDER/, its check
in check.py and its maker in make.py. Each check has one entry point,
check(file, target, ctx) (common.context.CheckContext); each maker one,
make(target, ctx) (common.context.MakeContext). A module is loaded once, under
the name ROLE_FOLDER.

Each check.py states, in FORMATS, what each of its formats' files are, for
the code that knows no format (the release check, the SBOM):

    files     "target": one file of each target that lists the format
              (model.expected_files); "release": one file of the whole
              release (model.release_file); "folder": a folder of the
              release, named as the format, that no list of files names
    licence   the licence its files are under, a key of the promises'
              licences (none: NOASSERTION)
    holds     the programs it holds: "target" (its target's), "linux"
              (every Linux target's); none
    glibc     True: it holds the glibc of each Linux target's architecture
              (make release's input libc6-ARCH, ARCH as OCI names it)
    carries   carries(path): the commit's time and the commit the file
              carries, each None where it carries none
    folders   for a folder: the folders in it, "/"-separated
    tools     {tool: package} of the tools its check runs
    misnamed  misnamed(file, version, targets): for a file of no expected
              name that is this format's file of a target under another
              name, (target, the promise its name breaks, what it has)

The .deb and the .rpm have no maker here: CPack's own generators write
them, in each target's workflow (with packages/rpmbuild-own-home.sh as its
rpmbuild), and their writers need no rewriting."""
import importlib.machinery
import os
import sys
import types

import model

FORMATS = {"TGZ": "archive", "ZIP": "archive", "DEB": "packages", "RPM": "packages", "WHL": "wheel",
           "easyconfig": "easyconfig", "image": "image", "sbom": "sbom", "apt": "repos", "yum": "repos"}
# What each maker makes: CPack's hooks run the first two within each
# target's workflow, release/release.sh the others from the release's
# files, in this order.
MAKERS = {"archive": "the tarball and the zip, rewritten as CPack packed them",
          "wheel": "a target's wheel, from the staged files CPack packed",
          "easyconfig": "the EasyBuild easyconfig", "image": "the container image",
          "sbom": "the SPDX bill of materials", "repos": "the signatures and the apt and yum repositories"}


# Each maker of the whole release's files states, in its make.py's STEP,
# its step of make release (release/release.sh):
#     phase  "files": before the .buildinfo; "lists": after it, before
#            SHA256SUMS; "signs": after SHA256SUMS
#     takes  what make release gives it: homepage, commit, glibc (the
#            image's glibc inputs), records (each build's inputs)
#     makes  what it writes into the files' folder, made again from none
#            of it ({key}: the key's file); default: its formats' files
#     uses   its checks as a site uses its files: [name, script under
#            release/, arguments], an argument {files} (the files' folder),
#            {file} (its file), {version}, {driver} (the stand-in driver
#            library) or {scratch} (the check's own folder)
PHASES = ["files", "lists", "signs"]


def steps():
    """(maker, STEP) of each maker with a step, in the phases' order."""
    found = [(m, getattr(module(m, "make"), "STEP", None)) for m in MAKERS]
    return sorted(((m, s) for m, s in found if s), key=lambda ms: PHASES.index(ms[1]["phase"]))


def made_by(maker, version):
    """The names in the files' folder that MAKER's step writes."""
    step = module(maker, "make").STEP
    if "makes" in step:
        return [n.format(key=model.KEY_FILE) for n in step["makes"]]
    return [model.release_file(fmt, version) for fmt, folder in FORMATS.items()
            if folder == maker and declared(fmt)["files"] == "release"]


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
    return module(FORMATS[fmt]).FORMATS[fmt]


def release_files(version, targets):
    """{name: (format, target)} of every file and folder of a release of
    TARGETS (target None: a file of the whole release)."""
    found = {}
    for fmt in FORMATS:
        files = declared(fmt)["files"]
        if files == "target":
            for t in targets:
                if fmt in t.formats:
                    found[model.expected_files(version, t)[fmt]] = (fmt, t)
        elif files == "release":
            found[model.release_file(fmt, version)] = (fmt, None)
        else:
            found[fmt] = (fmt, None)
    return found


def folders():
    """The folders of a release, and the folders in them."""
    found = []
    for fmt in FORMATS:
        if declared(fmt)["files"] == "folder":
            found += [fmt] + [f"{fmt}/{inner}" for inner in declared(fmt).get("folders", [])]
    return found


def tools():
    """{tool: package} of every tool the checks run."""
    found = {}
    for fmt in FORMATS:
        found.update(declared(fmt).get("tools", {}))
    return found


def listed(fmt):
    """Whether the release's lists of files (SHA256SUMS, the SBOM) name FMT's."""
    return declared(fmt)["files"] != "folder"


def licence(fmt):
    """The SPDX licence of FMT's files, or NOASSERTION."""
    key = declared(fmt).get("licence")
    return model.PROMISES["licences"][key] if key else "NOASSERTION"


def check(fmt, file, target, ctx, work):
    """FILE, of TARGET, checked as the format FMT, in WORK, a folder of its own."""
    module(FORMATS[fmt]).check(file, target, ctx.of_file(fmt, work))


def make(folder, target, ctx):
    """What the maker FOLDER makes, of TARGET (None: of the whole release)."""
    if folder not in MAKERS:
        raise KeyError(f"no maker {folder}: one of {', '.join(MAKERS)}")
    module(folder, "make").make(target, ctx)
