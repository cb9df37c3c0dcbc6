"""What every Linux file of the release carries, wherever it carries it:
the members under its prefix, the copyright file, the man page, the
changelog and the program."""
import re

import model
from common import binary
from common.reading import Broken, decompress, exactly, sha256_of

# The licences a file with the CUDA runtime in it declares.
WITH_RUNTIME_LICENCE = model.PROMISES["licences"]["with_runtime"]
# The CUDA runtime's DLL, beside a Windows program: its name as a pattern,
# and the name a list of members gives it where a file has none.
RUNTIME_DLL = model.PROMISES["windows"]["runtime_dll"]
NO_DLL = "cudart64_NNN.dll"

# -- The members and documents ---------------------------------------------

# What a Linux package holds under its prefix: (type, mode, path), with the
# folders an archive lists (a package may list only its own folder).
LINUX_FILES = model.members_of("linux")
HOLDS_PACKAGE = "holds exactly the program, its man page, copyright and changelog"


def members_as_promised(ctx, name, members, epoch, expected, prefix, holds=HOLDS_PACKAGE, optional=()):
    """MEMBERS are exactly EXPECTED under PREFIX (and any of OPTIONAL),
    owned by root, each at EPOCH (None: not checked); {path: content} of
    the files."""
    got = {(m.kind, m.mode, m.path) for m in members}
    want = {(k, mode, (prefix + p).rstrip("/") or ".") for k, mode, p in expected}
    want |= got & set(optional)
    exactly(ctx, name, holds, got, want)
    for m in members:
        if (m.uid, m.gid) != (0, 0) or (m.user or "root", m.group or "root") != ("root", "root"):
            ctx.fault(name, "members are owned by root", f"{m.path} is {m.user or m.uid}/{m.group or m.gid}")
        if epoch is not None and m.mtime != epoch:
            ctx.fault(name, f"every member's time is the commit's ({epoch})", f"{m.path} has {m.mtime}")
    return {m.path: m.data for m in members if m.kind == "f"}


def licences(expression):
    return [part.strip() for part in re.split(r"\s+(?:AND|and)\s+", expression)]


def copyright_file(ctx, name, text, declared, runtime, dll=None):
    """A Debian copyright file: a License: paragraph for each licence the file
    declares, and the runtime's Files: paragraph naming its release: the
    program's, with the runtime linked in, or DLL's, beside it."""
    paragraphs = [p for p in re.split(r"\n\s*\n", text) if p.strip()]
    standalone = {m.group(1).strip() for p in paragraphs
                  if not re.search(r"^Files:", p, re.M)
                  for m in [re.match(r"License:\s*(.+)", p)] if m and len(p.splitlines()) > 1}
    for licence in licences(declared):
        if licence not in standalone:
            ctx.fault(name, f"its copyright file has the text of each licence it declares ({declared})", f"no License: {licence} paragraph")
    if runtime:
        files = re.escape(dll) if dll else r".*\bdevice-survey\b"
        program = [p for p in paragraphs if re.search(rf"^Files:\s*{files}", p, re.M) and "CUDA runtime" in p]
        if not program:
            ctx.fault(name, "its copyright file has the CUDA runtime's Files: paragraph", "none")
        elif f"CUDA runtime {runtime}" not in program[0]:
            ctx.fault(name, f"the runtime's Files: paragraph names its release {runtime}", program[0].splitlines()[0])


def check_program(ctx, name, data, target):
    """The program DATA of a Linux file: its architecture, glibc promise,
    loader, library path and hardening; read once for all the files of a
    target that carry the same bytes."""
    key = (sha256_of(data), target["arch"], target["baseline"])
    if key not in ctx.programs:
        found = []
        elf = model.ARCH[target["arch"]]["elf"]
        try:
            machine = binary.machine(data)
        except binary.Refused as e:
            found.append(f"its program is an ELF program: {e}")
        else:
            if machine != elf:
                found.append(f"its program is for {elf}: {machine}")
            elif target["baseline"]:
                try:
                    binary.check_linux(data, target["baseline"])
                except binary.Refused as e:
                    found.append(f"its program needs glibc {target['baseline']} at most, glibc's loader and no "
                                 f"library path, and is hardened: FAIL: the program: {' '.join(str(e).split())}")
        ctx.programs[key] = found
    for line in ctx.programs[key]:
        ctx.faults.append((name, f"{name}: {line}"))


def check_docs(ctx, name, files, prefix, declared, target):
    """The members the project made, wherever a Linux file carries them:
    the program, the man page (doc/device-survey.1, compressed), the
    changelog (this version's first) and the copyright file."""
    scope = target["name"]
    page = files.get(prefix + model.member(model.PACKAGE + ".1.gz"))
    if page is not None:
        ctx.must_agree("linux", "man page", name, page)
        try:
            if decompress(page, "gz") != model.man_page():
                ctx.fault(name, "its man page is doc/device-survey.1", "it differs")
        except Broken as e:
            ctx.fault(name, "its man page is doc/device-survey.1, compressed", e)
    ver = ctx.version
    changelog = files.get(prefix + model.member("changelog.gz"))
    if changelog is not None:
        ctx.must_agree("linux", "changelog", name, changelog)
        try:
            first = decompress(changelog, "gz").decode("utf-8", "replace").split("\n", 1)[0]
            if first != f"{model.PACKAGE} ({ver}) unstable; urgency=medium":
                ctx.fault(name, f"its changelog begins with this version's entry ({ver})", first)
        except Broken as e:
            ctx.fault(name, "its changelog is compressed text", e)
    text = files.get(prefix + model.member("copyright"))
    if text is not None:
        ctx.must_agree(scope, "copyright file", name, text)
        copyright_file(ctx, name, text.decode("utf-8", "replace"), declared, target["runtime"])
    program = files.get(prefix + model.member(model.PACKAGE))
    if program is not None:
        ctx.must_agree(scope, "program", name, program)
        check_program(ctx, name, program, target)
