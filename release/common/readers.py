"""The field's readers of the release's formats, from their pinned wheels
(tools/inputs.lock): pyelftools (ELF) and pefile (PE) for the programs,
libarchive-c (ar and cpio, through the machine's libarchive) and
python-debian (control files) for the packages.

    load(ROLE...)       the roles' wheels on sys.path, or NoReaders

Each wheel is fetched once into the download cache, verified by its sha256
on every use, and imported from the wheel file itself: nothing is unpacked
or installed, and no bytecode is written."""
import ctypes.util
import os
import subprocess
import sys

import model
from common.context import last_words

PROGRAMS = ["pyelftools", "pefile"]
PACKAGES = ["libarchive-c", "python-debian"]


class NoReaders(Exception):
    """A reader cannot be had: why."""


def load(*roles):
    missing = [r for r in roles if r not in load.done]
    if not missing:
        return
    if "libarchive-c" in missing and not ctypes.util.find_library("archive"):
        # libarchive-c binds the library at import; without it, it would
        # bind the python program itself and fail at its first call.
        raise NoReaders("libarchive is not on this machine (Debian: libarchive13; RHEL/Fedora: libarchive)")
    fetched = subprocess.run([os.path.join(model.REPO, "tools", "fetch.sh")] + missing,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wheels = fetched.stdout.decode().split()
    if fetched.returncode != 0 or len(wheels) != len(missing):
        raise NoReaders(f"cannot fetch {' and '.join(missing)} (tools/fetch.sh {' '.join(missing)}: "
                        f"{last_words(fetched.stderr, 'failed')})")
    sys.dont_write_bytecode = True
    sys.path[:0] = wheels
    load.done.update(missing)


load.done = set()
