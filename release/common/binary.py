#!/usr/bin/env python3
"""A release program's promises, read from the file itself with the
field's readers (pyelftools for ELF, pefile for PE), so that a check fails
as soon as a change to the code or the toolchain breaks one:

    release/common/binary.py BINARY GLIBC      a Linux program
    release/common/binary.py BINARY            a Windows program

Linux: no symbol version newer than GLIBC_<GLIBC>; no shared library but
glibc's own (the promised glibc libraries and the loaders, as
release/promises.json names them); no RPATH or RUNPATH; glibc's loader
for its architecture as its interpreter; position-independent (ET_DYN and
DF_1_PIE), full RELRO (a GNU_RELRO segment, bound at once), a
non-executable stack, and stack-protector checks. Windows: ASLR (dynamic
base, high-entropy addresses) and DEP (NX).

Prints one line of what it found, status 0; or "FAIL: BINARY: why",
status 1 (2: not used as above; 77, "SKIP: why": the readers, pinned in
tools/inputs.lock, cannot be fetched). The file is hostile input: it is read
whole (at most the promises' member limit) and parsed in memory."""
import io
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402 - found on the path just set
from common import readers  # noqa: E402
from common.readers import NoReaders  # noqa: E402

# DllCharacteristics, and the dynamic section's flags (ELF gABI).
PE_FLAGS = {"DYNAMIC_BASE": 0x0040, "HIGH_ENTROPY_VA": 0x0020, "NX_COMPAT": 0x0100}
DF_BIND_NOW, DF_1_NOW, DF_1_PIE = 0x8, 0x1, 0x08000000
PF_X = 0x1


class Refused(Exception):
    """The program breaks a promise: why."""


def read(path):
    limit = model.PROMISES["limits"]["member_bytes"]
    with open(path, "rb") as f:
        data = f.read(limit + 1)
    if len(data) > limit:
        raise Refused(f"is larger than {limit >> 20} MiB")
    return data


def version_key(name):
    return tuple(int(p) for p in name[len("GLIBC_"):].split(".") if p.isdigit())


def elf_facts(data):
    """What the ELF DATA says of itself: machine (readelf's name of it),
    type, needed libraries, library paths, interpreter, segments, flags,
    and each dynamic symbol with the version it needs."""
    readers.load(*readers.PROGRAMS)
    from elftools.elf.descriptions import describe_e_machine
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile
    from elftools.elf.gnuversions import GNUVerNeedSection, GNUVerSymSection
    try:
        elf = ELFFile(io.BytesIO(data))
        facts = {"machine": describe_e_machine(elf["e_machine"]), "type": elf["e_type"], "needed": [],
                 "paths": [], "interpreter": None, "segments": {}, "flags": 0, "flags_1": 0, "symbols": []}
        for segment in elf.iter_segments():
            facts["segments"][segment["p_type"]] = segment["p_flags"]
            if segment["p_type"] == "PT_INTERP":
                facts["interpreter"] = segment.get_interp_name()
        versions, dynsym, versym = {}, None, None
        for section in elf.iter_sections():
            if isinstance(section, DynamicSection):
                for tag in section.iter_tags():
                    if tag.entry.d_tag == "DT_NEEDED":
                        facts["needed"].append(tag.needed)
                    elif tag.entry.d_tag in ("DT_RPATH", "DT_RUNPATH"):
                        facts["paths"].append(f"{tag.entry.d_tag[3:]} {getattr(tag, tag.entry.d_tag[3:].lower())}")
                    elif tag.entry.d_tag == "DT_FLAGS":
                        facts["flags"] = tag.entry.d_val
                    elif tag.entry.d_tag == "DT_FLAGS_1":
                        facts["flags_1"] = tag.entry.d_val
            elif isinstance(section, GNUVerNeedSection):
                for _, auxiliaries in section.iter_versions():
                    for aux in auxiliaries:
                        versions[aux.entry.vna_other] = aux.name
            elif isinstance(section, GNUVerSymSection):
                versym = section
            elif section.name == ".dynsym":
                dynsym = section
        if dynsym is not None:
            for i, symbol in enumerate(dynsym.iter_symbols()):
                index = versym.get_symbol(i).entry.ndx if versym is not None else 0
                facts["symbols"].append((symbol.name, versions.get(index if isinstance(index, int) else -1)))
        return facts
    except Exception as e:  # noqa: BLE001 - whatever a hostile file makes the reader raise
        raise Refused(f"cannot be read as ELF: {type(e).__name__}: {e}") from None


def machine(data):
    """readelf's name of the machine of the ELF DATA."""
    return elf_facts(data)["machine"]


def check_linux(data, baseline):
    """The line of what a Linux program holds to; Refused where it does not."""
    facts = elf_facts(data)
    glibc = sorted({v for _, v in facts["symbols"] if v and v.startswith("GLIBC_") and v[6:7].isdigit()},
                   key=version_key)
    if not glibc:
        raise Refused("no GLIBC symbol versions (not a dynamically linked glibc program?)")
    too_new = [v for v in glibc if version_key(v) > version_key("GLIBC_" + baseline)]
    if too_new:
        symbols = sorted(f"  {v} {name}" for name, v in facts["symbols"] if v in too_new)
        raise Refused(f"needs versions newer than GLIBC_{baseline}, for:\n" + "\n".join(symbols[:20]))
    if not facts["needed"]:
        raise Refused("needs no shared library at all")
    glibc_files = model.PROMISES["glibc_libraries"] + [a["loader"] for a in model.ARCH.values()]
    others = [n for n in facts["needed"] if n not in glibc_files]
    if others:
        raise Refused(f"needs shared libraries beyond glibc's: {' '.join(others)}")
    if facts["paths"]:
        raise Refused(f"carries a library path: {' '.join(facts['paths'])}")
    loaders = ["/" + a["loader_link"] for a in model.ARCH.values() if a["elf"] == facts["machine"]]
    loader = loaders[0] if loaders else "(none known)"
    if facts["interpreter"] != loader:
        raise Refused(f"its interpreter is '{facts['interpreter'] or 'none'}', not {loader}")
    if facts["type"] != "ET_DYN":
        raise Refused("not position-independent (not ET_DYN)")
    if not facts["flags_1"] & DF_1_PIE:
        raise Refused("not a PIE (no DF_1_PIE)")
    if "PT_GNU_RELRO" not in facts["segments"]:
        raise Refused("no RELRO segment")
    if not (facts["flags"] & DF_BIND_NOW or facts["flags_1"] & DF_1_NOW):
        raise Refused("not bound at once (no BIND_NOW)")
    if "PT_GNU_STACK" not in facts["segments"]:
        raise Refused("no GNU_STACK segment (executable stack)")
    if facts["segments"]["PT_GNU_STACK"] & PF_X:
        raise Refused("executable stack")
    if not any(name == "__stack_chk_fail" for name, _ in facts["symbols"]):
        raise Refused("no stack-protector checks (__stack_chk_fail)")
    return (f"symbol versions up to {glibc[-1]} (at most GLIBC_{baseline}); needs {' '.join(facts['needed'])}; "
            "PIE, full RELRO, NX stack, stack protector")


def pe(data, directories):
    """The PE DATA, its DIRECTORIES (IMPORT, EXPORT) parsed."""
    readers.load(*readers.PROGRAMS)
    import pefile
    try:
        image = pefile.PE(data=data, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY[f"IMAGE_DIRECTORY_ENTRY_{d}"]
                                                  for d in directories])
        return image
    except Exception as e:  # noqa: BLE001 - whatever a hostile file makes the reader raise
        raise Refused(f"cannot be read as PE: {type(e).__name__}: {e}") from None


def pe_imports(data):
    """{DLL name (lower case): [function]} of a PE program's import table."""
    image = pe(data, ["IMPORT"])
    imports = {}
    try:
        for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", []):
            names = imports.setdefault(entry.dll.decode("ascii", "replace").lower(), [])
            names += [i.name.decode("ascii", "replace") for i in entry.imports if i.name]
    except Exception as e:  # noqa: BLE001 - whatever a hostile file makes the reader raise
        raise Refused(f"cannot be read as PE: {type(e).__name__}: {e}") from None
    return imports


def pe_exports(data):
    """The names a PE DLL exports."""
    table = getattr(pe(data, ["EXPORT"]), "DIRECTORY_ENTRY_EXPORT", None)
    try:
        return {s.name.decode("ascii", "replace") for s in table.symbols if s.name} if table else set()
    except Exception as e:  # noqa: BLE001 - whatever a hostile file makes the reader raise
        raise Refused(f"cannot be read as PE: {type(e).__name__}: {e}") from None


def check_windows(data):
    image = pe(data, [])
    try:
        flags = image.OPTIONAL_HEADER.DllCharacteristics
    except AttributeError:
        raise Refused("cannot be read as PE: no optional header") from None
    for name, bit in PE_FLAGS.items():
        if not flags & bit:
            raise Refused(f"not {name}")
    return " ".join(PE_FLAGS)


def check(data, baseline=None):
    """The line a program holds to (a PE file: Windows; else Linux against
    BASELINE); Refused where it does not."""
    if data[:2] == b"MZ":
        return check_windows(data)
    if not baseline:
        raise Refused("a Linux program is checked against a glibc release")
    return check_linux(data, baseline)


def main():
    if len(sys.argv) not in (2, 3):
        print(f"usage: {sys.argv[0]} BINARY [GLIBC]", file=sys.stderr)
        sys.exit(2)
    binary = sys.argv[1]
    try:
        print(f"{binary}: {check(read(binary), sys.argv[2] if len(sys.argv) == 3 else None)}")
    except NoReaders as e:
        # The suite's tests take 77 for a skip.
        print(f"SKIP: {e}")
        sys.exit(77)
    except (Refused, OSError) as e:
        print(f"FAIL: {binary}: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
