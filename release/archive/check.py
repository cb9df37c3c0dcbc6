"""The tarball's and the Windows zip's promises, and a Windows program's."""
import os
import re
import subprocess
import time

from shared import (
    Broken, LICENCES, as_installer_reads, LINUX_FILES, NO_DLL, REPO, RUNTIME_DLL, carried, check_docs, copyright_file,
    decompress, exactly, fault, members_as_promised, members_of, run, tar_read, zip_read)


def check_tgz(name, path, epoch, target, work, ver):
    top = name[: -len(".tar.gz")] + "/"
    with open(path, "rb") as f:
        data = decompress(f.read(), "gz")
    # tar, and EasyBuild through it, read the tarball through gzip.
    as_installer_reads(name, "tar", data, ["gzip", "-dc", path])
    members = tar_read(name, data)
    files = members_as_promised(name, members, epoch, LINUX_FILES, top)
    check_docs(name, files, top, LICENCES, target, work, ver)


def zip_time(epoch):
    """A zip member's time for EPOCH: UTC, to the even second below."""
    return time.gmtime(epoch - epoch % 2)[:6]


def zip_as_promised(name, members, epoch, expected):
    got = {("f", (i.external_attr >> 16) & 0o7777, i.filename) for i, _ in members}
    exactly(name, "holds exactly its promised members", got, {("f", m, p) for p, m in expected})
    for i, _ in members:
        if epoch is not None and i.date_time != zip_time(epoch):
            fault(name, f"every member's time is the commit's ({epoch})", f"{i.filename} has {i.date_time}")
    return {i.filename: data for i, data in members}


def check_zip(name, path, epoch, target, work, ver):
    top = name[: -len(".zip")] + "/"
    members = zip_read(name, path)
    dll = [i.filename for i, _ in members if re.fullmatch(re.escape(top) + RUNTIME_DLL, i.filename)]
    want = [(top + p, mode) for _, mode, p in
            members_of("windows", runtime_dll=os.path.basename(dll[0]) if dll else NO_DLL)]
    files = zip_as_promised(name, members, epoch, want)
    check_windows(name, files, top, target, work, LICENCES, dll)


def check_windows(name, files, top, target, work, declared, dll, licence=None, copyright_name=None):
    """The members of a Windows file: the program, the runtime's DLL, the
    copyright file naming it and the runtime's licence."""
    copyright_name = copyright_name or top + "copyright.txt"
    licence = licence or top + "CUDA-runtime-License.txt"
    dll_name = os.path.basename(dll[0]) if dll else None
    if copyright_name in files:
        carried(target["name"], "copyright file", name, files[copyright_name])
        copyright_file(name, files[copyright_name].decode("utf-8", "replace"), declared, target["runtime"],
                       dll_name or NO_DLL)
    if licence in files and not re.search(rb"license", files[licence], re.I):
        fault(name, "its CUDA-runtime-License.txt holds the runtime's licence", "no licence text")
    dll_path = None
    if dll:
        carried(target["name"], "DLL", name, files[dll[0]])
        dll_path = os.path.join(work, dll_name)
        with open(dll_path, "wb") as f:
            f.write(files[dll[0]])
    program = top + "device-survey.exe" if top + "device-survey.exe" in files else None
    if program:
        path = os.path.join(work, "device-survey.exe")
        with open(path, "wb") as f:
            f.write(files[program])
        carried(target["name"], "program", name, files[program])
        check_windows_program(name, path, dll_name, dll_path)


def pe_imports(path):
    """{DLL name (lower case): [function]} of a PE file's import table."""
    text = run("objdump", "-p", path).decode("utf-8", "replace")
    imports, current = {}, None
    for line in text.splitlines():
        m = re.match(r"^\tDLL Name: (.+)$", line)
        if m:
            current = imports.setdefault(m.group(1).strip().lower(), [])
        elif current is not None and re.match(r"^\t[0-9a-f]+\s+[0-9]+\s+\S+", line):
            current.append(line.split()[-1])
        elif not line.strip():
            current = None
    return imports


def pe_exports(path):
    """The names a PE DLL exports."""
    text = run("objdump", "-p", path).decode("utf-8", "replace")
    table = text.split("[Ordinal/Name Pointer] Table", 1)
    return set(re.findall(r"^\s+\[\s*[0-9]+\] (\S+)$", table[1], re.M)) if len(table) == 2 else set()


def check_windows_program(name, program, dll, dll_path):
    """A Windows program: hardened, importing only system DLLs and DLL,
    whose every function it takes the DLL exports."""
    check = subprocess.run([os.path.join(REPO, "release/check/check-binary.sh"), program],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        fault(name, "its program is hardened (ASLR, DEP)", (check.stdout.strip().splitlines() or ["failed"])[-1])
    try:
        imports = pe_imports(program)
    except Broken as e:
        fault(name, "its program is a Windows program", e)
        return
    others = [i for i in imports if i != "kernel32.dll" and i != (dll or "").lower()
              and not re.fullmatch(r"api-ms-win-crt-[a-z]+-l1-1-0\.dll", i)]
    if others:
        fault(name, "its program imports only system DLLs and the runtime's", ", ".join(others))
    if not dll or dll.lower() not in imports:
        fault(name, f"its program imports the runtime's {dll or 'DLL'}", ", ".join(imports))
        return
    try:
        exported = pe_exports(dll_path)
    except Broken:
        exported = set()
    missing = sorted(set(imports[dll.lower()]) - exported)
    if missing:
        fault(name, f"its {dll} is a DLL that exports every function the program takes from it",
              f"not {', '.join(missing[:5])}" if exported else "it exports nothing (not a DLL?)")
