"""The SPDX document's promises."""
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

import model
from common.context import cannot_run
from common import registry
from common.reading import sha256_of

KEY_FILE, PROMISES, REPO = model.KEY_FILE, model.PROMISES, model.REPO


# What the SBOM declares of each package it names.
SBOM_LICENCES = {model.PACKAGE: PROMISES["licences"]["program"], "CUDA runtime": PROMISES["licences"]["cuda_runtime"],
                 "libc++, libc++abi, libunwind": PROMISES["licences"]["llvm_runtimes"],
                 "glibc": PROMISES["licences"]["glibc"], "zig": PROMISES["licences"]["zig"]}
SPDX_ROLES = ["spdx-tools", "beartype", "boolean-py", "license-expression", "semantic-version", "uritools"]


def sbom_carries(path):
    """The commit its comment names; no time."""
    with open(path, encoding="utf-8") as f:
        m = re.search(r"commit ([0-9a-f]{40})", json.load(f).get("comment", ""))
    return None, m.group(1) if m else None


FORMATS = {"sbom": {"files": "release", "carries": sbom_carries}}


def check(file, target, ctx):
    """The SPDX document: valid to the SPDX project's own tools; every other
    release file listed with its sha256; in each, the program, the CUDA
    runtime at its input's exact version, LLVM's C++ runtimes at the
    toolchain's, and in a file that holds glibc, glibc at its input's;
    each package under the licence it has."""
    name, path, dist, files, ver, release = file, ctx.path(file), ctx.dist, ctx.files, ctx.version, ctx.release
    all_targets = ctx.targets
    # spdx-tools and what it needs, pure-Python wheels pinned by their
    # sha256 (tools/inputs.lock), from the download cache: unpacked into
    # a folder of this check's own, on the path of a Python that writes
    # no bytecode. Nothing is installed, nothing written elsewhere.
    fetched = subprocess.run([os.path.join(REPO, "tools", "fetch.sh")] + SPDX_ROLES,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    wheels = fetched.stdout.split()
    if fetched.returncode != 0 or len(wheels) != len(SPDX_ROLES):
        cannot_run("no spdx-tools to validate the SBOM with: " + " ".join(fetched.stderr.strip().splitlines()[-1:]))
    with tempfile.TemporaryDirectory() as site:
        for wheel in wheels:
            with zipfile.ZipFile(wheel) as z:
                z.extractall(site)
        # Isolated (-I): no setting of the caller's (PYTHONPATH,
        # PYTHONSTARTUP) reaches it.
        check = subprocess.run([sys.executable, "-I", "-B", os.path.join(REPO, "release", "sbom", "validate-spdx.py"),
                                site, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        said = [line for line in check.stdout.splitlines() if line.startswith("spdx-tools: ")]
        ctx.fault(name, "is a valid SPDX 2.3 document (spdx-tools)",
                  "; ".join(said[:3]) or f"spdx-tools failed: {(check.stdout.strip().splitlines() or ['no output'])[-1]}")
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    if doc.get("spdxVersion") != "SPDX-2.3":
        ctx.fault(name, "is SPDX-2.3", doc.get("spdxVersion"))
    created = model.iso_time(release.epoch)
    if doc.get("creationInfo", {}).get("created") != created:
        ctx.fault(name, f"was created at the commit's time, {created}", doc.get("creationInfo", {}).get("created"))
    if release.commit not in str(doc.get("documentNamespace", "")) or release.commit not in str(doc.get("comment", "")):
        ctx.fault(name, f"names the commit {release.commit}", doc.get("documentNamespace"))
    packages = {p.get("SPDXID"): p for p in doc.get("packages", [])}
    contains = {}
    for r in doc.get("relationships", []):
        contains.setdefault(r.get("spdxElementId"), []).append((r.get("relationshipType"), r.get("relatedSpdxElement")))
    listed = {p.get("packageFileName"): p for p in packages.values() if p.get("packageFileName")}
    # The format each file is of: the SBOM lists every file of a listed
    # format, and the .buildinfo.
    formats = ctx.formats
    for file in files:
        if file in ("SHA256SUMS", "SHA256SUMS.asc", KEY_FILE, name) or (file in formats and not registry.listed(formats[file])):
            continue
        if file not in listed:
            ctx.fault(name, "lists every other release file", f"not {file}")
            continue
        actual = sha256_of(os.path.join(dist, file))
        sums = [c.get("checksumValue") for c in listed[file].get("checksums", []) if c.get("algorithm") == "SHA256"]
        if sums != [actual]:
            ctx.fault(name, f"the sha256 of {file} is the file's", f"says {sums}, the file has {actual}")
    for file in set(listed) - set(files):
        ctx.fault(name, "lists only the release's files", file)
    # Each package's licence, declared and concluded: what it is under.
    for p in packages.values():
        file = p.get("packageFileName")
        if file:
            want = registry.licence(formats[file]) if file in formats else "NOASSERTION"
        else:
            want = SBOM_LICENCES.get(p.get("name"))
        got = (p.get("licenseDeclared"), p.get("licenseConcluded"))
        if want and got != (want, want):
            ctx.fault(name, f"declares and concludes {p.get('name')} under {want}", " / ".join(map(str, got)))

    def parts(spdx_id, depth=0):
        """(name, version) of everything an element holds or links."""
        found = []
        for _, other in contains.get(spdx_id, []):
            p = packages.get(other, {})
            found.append((p.get("name"), p.get("versionInfo", "")))
            if depth < 3:
                found += parts(other, depth + 1)
        return found
    llvm = release.llvm
    for file, (fmt, target) in sorted(registry.release_files(ver, all_targets).items()):
        if file not in listed:
            continue
        declared = registry.declared(fmt)
        have = set(parts(listed[file]["SPDXID"]))
        held = sorted(set(map(str, have)))
        if declared.get("holds") == "target":
            runtime = release.inputs.get(target["runtime_role"] or "")
            if (model.PACKAGE, ver) not in have:
                ctx.fault(name, f"{file} holds the program device-survey {ver}", held)
            if ("CUDA runtime", runtime) not in have:
                ctx.fault(name, f"{file} holds the CUDA runtime {runtime} ({target['runtime_role']}, as the .buildinfo has it)", held)
            if ("libc++, libc++abi, libunwind", llvm) not in have:
                ctx.fault(name, f"{file} holds LLVM's C++ runtime libraries {llvm} (the toolchain's)", held)
        if declared.get("glibc"):
            for arch in (model.names(t)["oci"] for t in ctx.linux):
                want = release.inputs.get(f"libc6-{arch}")
                if ("glibc", want) not in have:
                    ctx.fault(name, f"{file} holds glibc {want} ({arch})", held)
    zig = [p for p in packages.values() if p.get("name") == "zig"]
    if not zig or zig[0].get("versionInfo") != release.zig or not any(
            r.get("relationshipType") == "BUILD_TOOL_OF" and r.get("spdxElementId") == zig[0].get("SPDXID")
            for r in doc.get("relationships", [])):
        ctx.fault(name, f"names the release toolchain, zig {release.zig}, as the programs' build tool",
                  zig[0].get("versionInfo") if zig else "none")
