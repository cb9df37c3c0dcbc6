"""What a Windows file holds, in every format that carries one: the
program, the runtime's DLL, the copyright file naming it and the
runtime's licence."""
import os
import re

import model
from common import binary
from common.linux import NO_DLL, copyright_file


def check_windows(ctx, name, files, top, target, declared, dll, licence=None, copyright_name=None):
    """The members of a Windows file: the program, the runtime's DLL, the
    copyright file naming it and the runtime's licence."""
    copyright_name = copyright_name or top + "copyright.txt"
    licence = licence or top + "CUDA-runtime-License.txt"
    dll_name = os.path.basename(dll[0]) if dll else None
    if copyright_name in files:
        ctx.must_agree(target["name"], "copyright file", name, files[copyright_name])
        copyright_file(ctx, name, files[copyright_name].decode("utf-8", "replace"), declared, target["runtime"],
                       dll_name or NO_DLL)
    if licence in files and not re.search(rb"license", files[licence], re.I):
        ctx.fault(name, "its CUDA-runtime-License.txt holds the runtime's licence", "no licence text")
    if dll:
        ctx.must_agree(target["name"], "DLL", name, files[dll[0]])
    program = files.get(top + model.PACKAGE + ".exe")
    if program is not None:
        ctx.must_agree(target["name"], "program", name, program)
        check_windows_program(ctx, name, program, dll_name, files[dll[0]] if dll else None)


def check_windows_program(ctx, name, program, dll, dll_data):
    """A Windows program: hardened, importing only system DLLs and DLL
    (DLL_DATA), whose every function it takes the DLL exports."""
    try:
        binary.check_windows(program)
    except binary.Refused as e:
        ctx.fault(name, "its program is hardened (ASLR, DEP)", f"FAIL: the program: {e}")
    try:
        imports = binary.pe_imports(program)
    except binary.Refused as e:
        ctx.fault(name, "its program is a Windows program", e)
        return
    others = [i for i in imports if i != "kernel32.dll" and i != (dll or "").lower()
              and not re.fullmatch(r"api-ms-win-crt-[a-z]+-l1-1-0\.dll", i)]
    if others:
        ctx.fault(name, "its program imports only system DLLs and the runtime's", ", ".join(others))
    if not dll or dll.lower() not in imports:
        ctx.fault(name, f"its program imports the runtime's {dll or 'DLL'}", ", ".join(imports))
        return
    try:
        exported = binary.pe_exports(dll_data)
    except binary.Refused:
        exported = set()
    missing = sorted(set(imports[dll.lower()]) - exported)
    if missing:
        ctx.fault(name, f"its {dll} is a DLL that exports every function the program takes from it",
                  f"not {', '.join(missing[:5])}" if exported else "it exports nothing (not a DLL?)")
