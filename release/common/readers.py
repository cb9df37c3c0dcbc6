"""The field's readers of the release's formats: pyelftools (ELF) and
pefile (PE) for the programs, libarchive-c (ar and cpio, through the
machine's libarchive) and python-debian (control files) for the packages.

    load(ROLE...)       the roles' modules importable, or NoReaders

Each role is the machine's own module where python3 imports it in a
release no older than OLDEST (a distribution's packages, which an offline
build has), else its pinned wheel (tools/inputs.lock). DEVICE_SURVEY_READERS
chooses: "machine" (the default) as said, "pinned" the pinned wheels alone
(make release: the same readers on every machine, recorded as inputs).
A wheel is fetched once into the download cache, verified by its sha256 on
every use, and imported from the wheel file itself: nothing is unpacked or
installed, and no bytecode is written. load.used names, for each role
loaded, what it was loaded from."""
import ctypes.util
import importlib.metadata
import importlib.util
import os
import re
import subprocess
import sys

import model
from common.context import last_error_line

PROGRAMS = ["pyelftools", "pefile"]
PACKAGES = ["libarchive-c", "python-debian"]

# Each role's module, and the oldest release of it that the checks read
# every format with: Debian 12's packages of them.
OLDEST = {
    "pyelftools": ("elftools", "0.29"),
    "pefile": ("pefile", "2023.2.7"),
    "libarchive-c": ("libarchive", "2.9"),
    "python-debian": ("debian", "0.1.49"),
}


class NoReaders(Exception):
    """A reader cannot be had: why."""


def _release(version):
    """A release's leading numbers, to compare: "2.9.post1" -> (2, 9)."""
    return tuple(int(n) for n in re.findall(r"\d+", re.match(r"[\d.]*", version).group()))


def _machine_has(role):
    """The machine's release of ROLE where it is importable and new enough."""
    module, oldest = OLDEST[role]
    try:
        if importlib.util.find_spec(module) is None:
            return None
        version = importlib.metadata.version(role)
    except (ImportError, ValueError, importlib.metadata.PackageNotFoundError):
        return None
    return version if _release(version) >= _release(oldest) else None


def load(*roles):
    missing = [r for r in roles if r not in load.done]
    if not missing:
        return
    if "libarchive-c" in missing and not ctypes.util.find_library("archive"):
        # libarchive-c binds the library at import; without it, it would
        # bind the python program itself and fail at its first call.
        raise NoReaders("libarchive is not on this machine (Debian: libarchive13; RHEL/Fedora: libarchive)")
    source = os.environ.get("DEVICE_SURVEY_READERS", "machine")
    if source not in ("machine", "pinned"):
        raise NoReaders(f"DEVICE_SURVEY_READERS is '{source}', not machine or pinned")
    if source == "machine":
        for role in list(missing):
            version = _machine_has(role)
            if version:
                load.used[role] = f"the machine's {version}"
                load.done.add(role)
                missing.remove(role)
    if not missing:
        return
    fetched = subprocess.run([os.path.join(model.REPO, "tools", "fetch.sh")] + missing,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wheels = fetched.stdout.decode().split()
    if fetched.returncode != 0 or len(wheels) != len(missing):
        older = "" if source == "pinned" else (
            "; python3 imports none of them in the release the checks need (" +
            ", ".join(f"{r} {OLDEST[r][1]}" for r in missing) + ")")
        raise NoReaders(f"cannot fetch {' and '.join(missing)} (tools/fetch.sh {' '.join(missing)}: "
                        f"{last_error_line(fetched.stderr, 'failed')}){older}")
    sys.dont_write_bytecode = True
    sys.path[:0] = wheels
    for role, wheel in zip(missing, wheels):
        load.used[role] = f"the pinned {os.path.basename(wheel)}"
    load.done.update(missing)


load.done = set()
load.used = {}
