"""Which module checks each format: release/FOLDER/check.py, beside the
format's maker. Each has one entry point, check(file, target, ctx)
(common.context); a module is loaded once, under the name check_FOLDER."""
import importlib.machinery
import os
import sys
import types

import model

FORMATS = {"TGZ": "archive", "ZIP": "archive", "DEB": "packages", "RPM": "packages", "WHL": "wheel",
           "easyconfig": "easyconfig", "image": "image", "sbom": "sbom", "apt": "repos", "yum": "repos"}


def module(folder):
    """release/FOLDER/check.py, loaded once."""
    name = f"check_{folder}"
    if name not in sys.modules:
        path = os.path.join(model.REPO, "release", folder, "check.py")
        loaded = types.ModuleType(name)
        loaded.__file__ = path
        sys.modules[name] = loaded
        importlib.machinery.SourceFileLoader(name, path).exec_module(loaded)
    return sys.modules[name]


def check(fmt, file, target, ctx, work):
    """FILE, of TARGET, checked as the format FMT, in WORK, a folder of its own."""
    module(FORMATS[fmt]).check(file, target, ctx.of_file(fmt, work))
