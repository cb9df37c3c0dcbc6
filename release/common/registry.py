"""Which module makes and checks each format: release/FOLDER/, its check
in check.py and its maker in make.py. Each check has one entry point,
check(file, target, ctx) (common.context.CheckContext); each maker one,
make(target, ctx) (common.context.MakeContext). A module is loaded once, under
the name ROLE_FOLDER.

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


def check(fmt, file, target, ctx, work):
    """FILE, of TARGET, checked as the format FMT, in WORK, a folder of its own."""
    module(FORMATS[fmt]).check(file, target, ctx.of_file(fmt, work))


def make(folder, target, ctx):
    """What the maker FOLDER makes, of TARGET (None: of the whole release)."""
    if folder not in MAKERS:
        raise KeyError(f"no maker {folder}: one of {', '.join(MAKERS)}")
    module(folder, "make").make(target, ctx)
