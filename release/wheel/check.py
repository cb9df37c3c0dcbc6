"""The wheel's promises."""
import base64
import hashlib
import os
import re

import model
from common.linux import NO_DLL, RUNTIME_DLL, WITH_RUNTIME_LICENCE, check_docs
from common.reading import zip_as_promised, zip_read
from common.windows import check_windows

PROMISES = model.PROMISES


def misnamed(file, version, targets):
    """A wheel of a target under another name: its name is the fault, and
    it is still checked as that target's."""
    before, after = PROMISES["file_names"]["WHL"].format(version=version, platforms="\0").split("\0")
    m = re.fullmatch(re.escape(before) + "(.+)" + re.escape(after), file)
    owners = [t for t in targets if m and "WHL" in t["formats"]
              and (PROMISES["wheel"]["windows_platforms"][0] if t["windows"] else t["arch"]) in m.group(1)]
    if not owners:
        return None
    tags = ".".join(model.wheel_platforms(owners[0]))
    return owners[0], f"its name's platform tags are {tags} (glibc {owners[0]['baseline'] or '-'}, {owners[0]['arch']})", \
        m.group(1)


FORMATS = {"WHL": {"files": "target", "licence": "with_runtime", "holds": "target", "misnamed": misnamed}}


def record_hash(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def check(file, target, ctx):
    """A wheel, of TARGET."""
    name, path, epoch, ver, release = file, ctx.path(file), ctx.epoch, ctx.version, ctx.release
    folders = {k: v.format(version=ver) for k, v in PROMISES["wheel_folders"].items()}
    data, info = folders["data"], folders["info"]
    tags = [f"{PROMISES['wheel']['tag']}-{p}" for p in model.wheel_platforms(target)]
    members = zip_read(ctx, name, path)
    names = [i.filename for i, _ in members]
    dll = []
    if target["windows"]:
        dll = [n for n in names if re.fullmatch(re.escape(data) + "/scripts/" + RUNTIME_DLL, n)]
    listed = model.members_of("wheel_windows" if target["windows"] else "wheel_linux", **folders,
                        runtime_dll=os.path.basename(dll[0]) if dll else NO_DLL)
    listed += model.members_of("wheel_metadata", **folders)
    files = zip_as_promised(ctx, name, members, epoch, [(p, mode) for _, mode, p in listed])
    wheel = files.get(f"{info}/WHEEL", b"").decode("utf-8", "replace")
    declared_tags = sorted(re.findall(r"^Tag: (.+)$", wheel, re.M))
    if declared_tags != sorted(tags):
        ctx.fault(name, f"its WHEEL file's tags are {', '.join(sorted(tags))} (glibc {target['baseline'] or '-'}, {target['arch']})",
                  ", ".join(declared_tags) or "none")
    # pip acts on what these files say: their fields are an exact list.
    rule = PROMISES["wheel"]
    wheel_keys = [line.split(":", 1)[0] for line in wheel.rstrip("\n").split("\n")]
    if sorted(set(wheel_keys)) != sorted(rule["wheel_fields"]) or wheel_keys.count("Tag") != len(tags) \
            or any(wheel_keys.count(k) != 1 for k in rule["wheel_fields"] if k != "Tag"):
        ctx.fault(name, f"its WHEEL file has the fields {', '.join(rule['wheel_fields'])} alone, each once but Tag",
                  ", ".join(wheel_keys))
    for field, value in (("Wheel-Version", "1.0"), ("Root-Is-Purelib", "false")):
        if re.findall(rf"^{field}: (.+)$", wheel, re.M) != [value]:
            ctx.fault(name, f"its WHEEL file says {field}: {value}", ", ".join(re.findall(rf"^{field}: (.+)$", wheel, re.M)) or "none")
    metadata = files.get(f"{info}/METADATA", b"").decode("utf-8", "replace")
    head = metadata.split("\n\n", 1)[0]

    def field(key):
        return re.findall(rf"^{re.escape(key)}: (.+)$", head, re.M)
    summary, _ = model.description()
    for key, value in (("Name", model.PACKAGE), ("Version", ver), ("Summary", summary),
                       ("License-Expression", WITH_RUNTIME_LICENCE)):
        if field(key) != [value]:
            ctx.fault(name, f"its metadata's {key} is {value}", ", ".join(field(key)) or "none")
    keys = [line.split(":", 1)[0] for line in head.split("\n") if line and line[0] not in " \t"]
    once = [k for k in rule["metadata_fields"] if k not in ("License-File", "Classifier")]
    if [k for k in keys if k not in rule["metadata_fields"]] or any(keys.count(k) != 1 for k in once) \
            or [line for line in head.split("\n") if line[:1] in (" ", "\t")]:
        ctx.fault(name, f"its metadata has the fields {', '.join(rule['metadata_fields'])} alone, "
                    "each once but License-File and Classifier, none continued",
                  ", ".join(k for k in keys if k not in rule["metadata_fields"] or keys.count(k) > 1) or "a continued field")
    platform = rule["platform_classifier"]["windows" if target["windows"] else "linux"]
    want_classifiers = [c.format(platform=platform) for c in rule["classifiers"]]
    if field("Classifier") != want_classifiers:
        ctx.fault(name, f"its metadata's classifiers are {'; '.join(want_classifiers)}", "; ".join(field("Classifier")) or "none")
    want_licences = rule["licence_files"]["windows" if target["windows"] else "linux"]
    if field("License-File") != want_licences:
        ctx.fault(name, f"its metadata's License-File fields are {', '.join(want_licences)}", ", ".join(field("License-File")) or "none")
    for key, value in (("Metadata-Version", rule["metadata_version"]),
                       ("Description-Content-Type", rule["description_content_type"])):
        if field(key) != [value]:
            ctx.fault(name, f"its metadata's {key} is {value}", ", ".join(field(key)) or "none")
    if len(field("Project-URL")) != 1 or not field("Project-URL")[0].startswith("Homepage, "):
        ctx.fault(name, "its metadata's one Project-URL is its Homepage", ", ".join(field("Project-URL")) or "none")
    if not re.search(r"^CUDA device count: 1$", metadata, re.M):
        ctx.fault(name, "its metadata's description has the sample report", "none")
    homepage = [u.split(", ", 1)[1] for u in field("Project-URL") if u.startswith("Homepage, ")]
    release.agree("homepage", name, homepage[0] if homepage else "")
    # RECORD: every other member once, with its sha256 and size; itself
    # without.
    record = files.get(f"{info}/RECORD", b"").decode("utf-8", "replace")
    listed = {}
    for line in record.splitlines():
        parts = line.rsplit(",", 2)
        if len(parts) != 3 or parts[0] in listed:
            ctx.fault(name, "its RECORD has one line \"PATH,HASH,SIZE\" a member", repr(line))
            continue
        listed[parts[0]] = (parts[1], parts[2])
    want = {n: (record_hash(d), str(len(d))) for n, d in files.items() if n != f"{info}/RECORD"}
    want[f"{info}/RECORD"] = ("", "")
    if listed != want:
        wrong = sorted(n for n in set(listed) | set(want) if listed.get(n) != want.get(n))
        ctx.fault(name, "its RECORD gives each member's sha256 and size", f"not true of {', '.join(wrong)}")
    declared = (field("License-Expression") or [""])[0]
    if target["windows"]:
        check_windows(ctx, name, files, f"{data}/scripts/", target, declared, dll,
                      licence=f"{info}/licenses/CUDA-runtime-License.txt",
                      copyright_name=f"{info}/licenses/copyright.txt")
    else:
        linux = {n[len(data) + 1:].replace("data/share/", "share/").replace("scripts/", "bin/"): d
                 for n, d in files.items() if n.startswith(data + "/")}
        check_docs(ctx, name, linux, "", declared, target)
