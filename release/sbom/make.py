"""The release's software bill of materials, SPDX 2.3 in JSON:

    make(None, ctx)     ctx.out/device-survey-VERSION.spdx.json

ctx.out holds the release files and their .buildinfo (commit, time, the
release toolchain); ctx.inputs name, for each TARGET (a preset's name),
the record of the inputs its build used (tools/fetch.sh's lines "ROLE
FILE VERSION ORIGIN SHA256"), and as "release" the record of make
release's own (the glibc the files hold). The document lists every other
release file but SHA256SUMS (which lists this one) with its sha256, and
in each what it holds: the program of its target (MIT); the CUDA runtime
linked into it or beside it, at the release of the input the target's
build used; LLVM's libc++, libc++abi and libunwind linked into it, at the
LLVM release of the toolchain; in a file that holds glibc, glibc at the
Debian version of its input; and the release toolchain as the programs'
build tool. Nothing in it is typed here but the licences of each kind of
part. Its bytes are fixed by its inputs.
"""
import hashlib
import json
import os

import model
from common import registry
from common.context import MakeError
from model import buildinfo

# The licences the files promise.
PROMISES = model.PROMISES
LICENCES = PROMISES["licences"]
EULA = LICENCES["cuda_runtime"]


def records(inputs):
    """TARGET -> {role: (file, version, origin, sha256)} of its build."""
    found = {}
    for target, path in inputs.items():
        roles = {}
        with open(path, encoding="utf-8") as f:
            for line in f:
                role, file, version, origin, sha = line.split()
                roles[role] = (file, version, origin, sha)
        found[target] = roles
    return found


# Its step of make release: after the .buildinfo, which it reads, with the
# record of each build's inputs (common/registry.py, STEP).
STEP = {"phase": "lists", "takes": ["homepage", "records"], "uses": []}


def make(target, ctx):
    dist, version, homepage = ctx.out, ctx.version, ctx.homepage
    by_target = records(ctx.inputs)
    own = by_target.pop("release", {})
    info = buildinfo.read(os.path.join(dist, model.release_file("buildinfo", version)))
    commit, epoch = info.commit, info.epoch
    if not commit or epoch is None or not info.toolchain:
        raise MakeError("the .buildinfo gives no commit, time or toolchain (zig and its clang)")
    zig_version, llvm_version = info.toolchain
    targets = {t["name"]: t for t in model.targets()}

    packages, relationships = [], []

    def package(spdx_id, name, version_info, licence, comment, **extra):
        p = {"SPDXID": spdx_id, "name": name, "versionInfo": version_info, "downloadLocation": "NOASSERTION",
             "filesAnalyzed": False, "licenseConcluded": licence, "licenseDeclared": licence,
             "copyrightText": "NOASSERTION", "comment": comment}
        p.update(extra)
        packages.append(p)
        return spdx_id

    def relate(a, kind, b):
        relationships.append({"spdxElementId": a, "relationshipType": kind, "relatedSpdxElement": b})

    zig = package("SPDXRef-Toolchain", "zig", zig_version, LICENCES["zig"],
                  f"The release toolchain: zig {zig_version}, its clang and its LLVM {llvm_version}.")
    programs = {}
    for name, roles in sorted(by_target.items()):
        short = name[len("release-"):]
        # SPDX identifiers take letters, digits, "." and "-" only.
        ident = short.replace("_", "-")
        program = package(f"SPDXRef-Program-{ident}", model.PACKAGE, version, LICENCES["program"],
                          f"The program of the {short} release files.")
        relate(zig, "BUILD_TOOL_OF", program)
        role = targets[name]["runtime_role"]
        if role not in roles:
            raise MakeError(f"{name}'s inputs have no {role}, the CUDA runtime its files carry")
        file, runtime_version, origin, sha = roles[role]
        runtime = package(f"SPDXRef-CUDA-Runtime-{ident}", "CUDA runtime", runtime_version, EULA,
                          f"NVIDIA's CUDA runtime, from {file} ({origin}).",
                          supplier="Organization: NVIDIA Corporation",
                          checksums=[{"algorithm": "SHA256", "checksumValue": sha}])
        llvm = package(f"SPDXRef-LLVM-Runtimes-{ident}", "libc++, libc++abi, libunwind", llvm_version,
                       LICENCES["llvm_runtimes"], f"LLVM's C++ runtime libraries, from zig {zig_version}, linked into the program.")
        relate(program, "STATIC_LINK", llvm)
        relate(program, "DYNAMIC_LINK" if targets[name]["windows"] else "STATIC_LINK", runtime)
        programs[short] = (program, runtime)
    # The format and target each release file is of, and so its licence
    # and what it holds, as its format states.
    formats = registry.release_files(version, [targets[name] for name in by_target])

    files = sorted(f for f in os.listdir(dist) if f not in ("SHA256SUMS", "SHA256SUMS.asc", model.release_file("sbom", version))
                   and os.path.isfile(os.path.join(dist, f)))
    for n, file in enumerate(files, 1):
        with open(os.path.join(dist, file), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        fmt, target = formats.get(file, (None, None))
        declared = registry.declared(fmt) if fmt else {}
        licence = registry.licence(fmt) if fmt else "NOASSERTION"
        holds = []
        if declared.get("holds") == "target":
            holds = [target["name"][len("release-"):]]
        elif declared.get("holds") == "linux":
            holds = [s for s in programs if not targets["release-" + s]["windows"]]
        spdx_id = package(f"SPDXRef-File-{n}", file, version, licence, "A release file.",
                          packageFileName=file, checksums=[{"algorithm": "SHA256", "checksumValue": digest}])
        relate("SPDXRef-DOCUMENT", "DESCRIBES", spdx_id)
        for short in holds:
            program, runtime = programs[short]
            relate(spdx_id, "CONTAINS", program)
            if targets["release-" + short]["windows"]:
                relate(spdx_id, "CONTAINS", runtime)
        if declared.get("glibc"):
            for short in holds:
                oci = model.names(targets["release-" + short])["oci"]
                role = f"libc6-{oci}"
                if role not in own:
                    raise MakeError(f"make release's inputs have no {role}, the glibc {file} holds")
                lib_file, lib_version, origin, sha = own[role]
                glibc = package(f"SPDXRef-glibc-{oci}", "glibc", lib_version, LICENCES["glibc"],
                                f"glibc's libraries and loader, from Debian's {lib_file} ({origin}).",
                                supplier="Organization: Debian",
                                checksums=[{"algorithm": "SHA256", "checksumValue": sha}])
                relate(spdx_id, "CONTAINS", glibc)

    created = model.iso_time(epoch)
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"{model.PACKAGE}-{version}",
        "documentNamespace": f"{homepage.rstrip('/')}/spdx/{model.PACKAGE}-{version}-{commit}",
        "creationInfo": {"created": created, "creators": [f"Tool: {model.PACKAGE} make release"]},
        "comment": f"The release files of {model.PACKAGE} {version}, commit {commit}.",
        "hasExtractedLicensingInfos": [{
            "licenseId": EULA, "name": "NVIDIA CUDA Toolkit End User License Agreement",
            "extractedText": "The CUDA runtime is NVIDIA's and is redistributed under the terms of the CUDA "
                             "Toolkit End User License Agreement, https://docs.nvidia.com/cuda/eula/, whose "
                             "Attachment A lists the CUDA runtime among the components that may be distributed "
                             "with an application.",
            "seeAlsos": ["https://docs.nvidia.com/cuda/eula/"]}],
        "packages": packages,
        "relationships": relationships,
    }
    out = os.path.join(dist, model.release_file("sbom", version))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        json.dump(document, f, indent=1, sort_keys=True)
        f.write("\n")
    print(f"make sbom: {out}")
