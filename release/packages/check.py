"""The .deb's and the .rpm's promises."""
import hashlib
import os
import re
import struct
import subprocess

import model
from common.linux import HOLDS_PACKAGE, WITH_RUNTIME_LICENCE, LINUX_FILES, check_docs, members_as_promised
from common.reading import (
    LIMIT, Broken, ar_read, as_installer_reads, control_fields, cpio_read, decompress, exactly, read_by, run,
    tar_read)

ARCH, PROMISES = model.ARCH, model.PROMISES


# A .deb's control record: its fields, in this order, and nothing else.
DEB_FIELDS = PROMISES["deb"]["fields"]
# What the programs of a release may not run at install: maintainer
# scripts and triggers, scriptlets.
RPM_SCRIPTS = ["PREIN", "POSTIN", "PREUN", "POSTUN", "PRETRANS", "POSTTRANS", "VERIFYSCRIPT", "TRIGGERSCRIPTS",
               "FILETRIGGERSCRIPTS", "TRANSFILETRIGGERSCRIPTS"]
# The program that runs each scriptlet: rpm runs it where it is given,
# with an empty body too.
RPM_PROGRAMS = ["PREINPROG", "POSTINPROG", "PREUNPROG", "POSTUNPROG", "PRETRANSPROG", "POSTTRANSPROG",
                "VERIFYSCRIPTPROG", "TRIGGERSCRIPTPROG", "FILETRIGGERSCRIPTPROG", "TRANSFILETRIGGERSCRIPTPROG"]
# A file's flags that the makers set: %doc and %license alone (no
# %config, %ghost, %missingok...); its verify flags rpmbuild's default,
# every check.
RPMFILE_DOC, RPMFILE_LICENSE, RPMVERIFY_ALL = 0x2, 0x80, 0xffffffff


# What the .deb holds of its own: its lintian overrides.
DEB_OWN = model.members_of("deb_own")
# glibc's libraries, which the program alone may need: those the image
# holds for it.
GLIBC_LIBRARIES = PROMISES["glibc_libraries"]


FORMATS = {"DEB": {"files": "target", "licence": "with_runtime", "holds": "target", "tools": ["dpkg-deb"]},
           "RPM": {"files": "target", "licence": "with_runtime", "holds": "target",
                   "tools": ["rpm", "rpm2cpio", "rpmkeys"]}}


def deb_description(summary, text):
    """Debian's form of a description: the summary, then the text indented
    a space, "." for an empty line."""
    return summary + "".join("\n " + (line if line.strip() else ".") for line in text.split("\n"))


def check(file, target, ctx):
    {"DEB": check_deb, "RPM": check_rpm}[ctx.format](ctx, file, target)


def check_deb(ctx, name, target):
    path, epoch, ver, release = ctx.path(name), ctx.epoch, ctx.version, ctx.release
    with open(path, "rb") as f:
        parts = ar_read(ctx, name, f.read())
    names = list(parts)
    kinds = {p.split(".")[-1] for p in names[1:]}
    if len(names) != 3 or names[0] != "debian-binary" or not re.fullmatch(r"control\.tar\.(gz|xz)", names[1]) \
            or not re.fullmatch(r"data\.tar\.(gz|xz)", names[2]):
        ctx.fault(name, "is debian-binary, control.tar and data.tar (gzip or xz), in that order", ", ".join(names))
    if parts.get("debian-binary") != b"2.0\n":
        ctx.fault(name, "is a Debian package of format 2.0", repr(parts.get("debian-binary", b"")[:10]))
    control_part = next((p for p in names if p.startswith("control.tar.")), None)
    data_part = next((p for p in names if p.startswith("data.tar.")), None)
    if not control_part or not data_part or not kinds <= {"gz", "xz"}:
        raise Broken("no control.tar or data.tar in gzip or xz")
    control_tar = decompress(parts[control_part], control_part.rsplit(".", 1)[1])
    as_installer_reads(ctx, name, "control.tar", control_tar, ["dpkg-deb", "--ctrl-tarfile", path])
    control = tar_read(ctx, name, control_tar)
    for m in control:
        m.path = m.path[2:] if m.path.startswith("./") else m.path
    # The control archive holds the record and the sums alone: no
    # maintainer script, trigger or configuration a package manager runs.
    scripts = {m.path for m in control} - {".", "control", "md5sums"}
    if scripts:
        ctx.fault(name, "runs nothing at install (no maintainer scripts or triggers)", ", ".join(sorted(scripts)))
    record = next((m.data for m in control if m.path == "control"), None)
    if record is None:
        raise Broken("no control record")
    paragraphs = control_fields(record.decode("utf-8", "replace"), "control record")
    if len(paragraphs) != 1:
        raise Broken(f"its control record holds {len(paragraphs)} paragraphs, not one")
    fields = paragraphs[0]
    # dpkg's own parser refuses more than a control file's syntax (a
    # comment, a field's name): what it refuses installs nothing.
    try:
        read_by(["dpkg-deb", "--field", path, "Package"])
    except Broken as e:
        ctx.fault(name, "its control record reads as dpkg reads it", e)
    keys = [k for k, _ in fields]
    if keys != DEB_FIELDS:
        ctx.fault(name, f"its control record has exactly the fields {', '.join(DEB_FIELDS)}", ", ".join(keys))
    got = dict(fields)
    summary, text = model.description()
    want = {"Package": model.PACKAGE, "Version": ver, "Architecture": ARCH[target["arch"]]["deb"],
            "Section": PROMISES["deb"]["section"], "Priority": PROMISES["deb"]["priority"],
            "Description": deb_description(summary, text)}
    if target["baseline"]:
        want["Depends"] = f"libc6 (>= {target['baseline']})"
    elif not re.fullmatch(r"libc6 \(>= [0-9.]+\)", got.get("Depends", "")):
        ctx.fault(name, "Depends is exactly libc6 (>= RELEASE)", f"Depends: {got.get('Depends')}")
    for key, value in want.items():
        if got.get(key) != value:
            ctx.fault(name, f"{key} is exactly {value.splitlines()[0]}" + (" (and doc/description's text)" if key == "Description" else ""),
                      f"{key}: {(got.get(key) or 'none').splitlines()[0]}" + (" ..." if key == "Description" and got.get(key) else ""))
    release.agree("homepage", name, got.get("Homepage", ""))
    release.agree("maintainer", name, got.get("Maintainer", ""))
    data_tar = decompress(parts[data_part], data_part.rsplit(".", 1)[1])
    as_installer_reads(ctx, name, "data.tar", data_tar, ["dpkg-deb", "--fsys-tarfile", path])
    data = tar_read(ctx, name, data_tar)
    files = members_as_promised(ctx, name, data, epoch, [("d", 0o755, "")] + LINUX_FILES + DEB_OWN, "./usr/",
                                optional=[("d", 0o755, ".")])
    size = sum(len(m.data) for m in data)
    if not re.fullmatch(r"[0-9]+", got.get("Installed-Size", "")) or int(got["Installed-Size"]) < size // 1024:
        ctx.fault(name, f"Installed-Size is its files' size in KiB (at least {size // 1024})", got.get("Installed-Size", "none"))
    # md5sums: one line a file, each the file's.
    sums = next((m.data for m in control if m.path == "md5sums"), b"").decode("utf-8", "replace")
    listed = {}
    for line in sums.splitlines():
        m = re.fullmatch(r"([0-9a-f]{32})  (\S+)", line)
        if not m or m.group(2) in listed:
            ctx.fault(name, "its md5sums has one line \"MD5  PATH\" a file", repr(line))
            continue
        listed[m.group(2)] = m.group(1)
    actual = {p[2:] if p.startswith("./") else p: hashlib.md5(d).hexdigest() for p, d in files.items()}
    if listed != actual:
        wrong = sorted(p for p in set(listed) | set(actual) if listed.get(p) != actual.get(p))
        ctx.fault(name, "its md5sums gives each file's MD5", f"not true of {', '.join(wrong)}")
    check_docs(ctx, name, files, "./usr/", WITH_RUNTIME_LICENCE, target)


def rpm_query(path, db, tag_format):
    return run("rpm", "--dbpath", db, "-qp", "--qf", tag_format, path).decode("utf-8", "replace")


def rpm_header_tags(data, db):
    """The names of the tags the main header of the RPM DATA holds, as
    rpm's own table names their numbers (rpm -v --querytags, with the
    check's own database DB, never the caller's); Broken where the header
    cannot be walked."""
    def header(at):
        if data[at:at + 4] != b"\x8e\xad\xe8\x01" or len(data) < at + 16:
            raise Broken(f"no RPM header at byte {at}")
        count, size = struct.unpack(">II", data[at + 8:at + 16])
        end = at + 16 + 16 * count + size
        if count > 10000 or end > len(data):
            raise Broken(f"its header at byte {at} runs past the file")
        return [struct.unpack(">I", data[at + 16 + 16 * i:at + 20 + 16 * i])[0] for i in range(count)], end
    if data[:4] != b"\xed\xab\xee\xdb" or len(data) < 96:
        raise Broken("no RPM lead")
    _, end = header(96)
    tags, _ = header(end + (-end) % 8)
    names = {}
    for line in run("rpm", "--dbpath", db, "-v", "--querytags").decode("utf-8", "replace").splitlines():
        words = line.split()
        if len(words) >= 2 and words[1].isdigit():
            names[int(words[1])] = words[0]
    return [names.get(tag, str(tag)) for tag in tags]


def check_rpm(ctx, name, target):
    path, epoch, ver, release = ctx.path(name), ctx.epoch, ctx.version, ctx.release
    db = os.path.join(ctx.work, "rpmdb")
    head = dict(zip(["NAME", "VERSION", "RELEASE", "ARCH", "LICENSE", "SUMMARY", "URL", "PACKAGER"],
                    rpm_query(path, db, "%{NAME}\\n%{VERSION}\\n%{RELEASE}\\n%{ARCH}\\n%{LICENSE}\\n%{SUMMARY}\\n"
                                        "%{URL}\\n%{PACKAGER}\\n").split("\n")))
    summary, text = model.description()
    want = {"NAME": model.PACKAGE, "VERSION": ver, "RELEASE": PROMISES["rpm"]["release"],
            "ARCH": ARCH[target["arch"]]["rpm"],
            "LICENSE": WITH_RUNTIME_LICENCE, "SUMMARY": summary}
    for key, value in want.items():
        if head.get(key) != value:
            ctx.fault(name, f"its header's {key} is {value}", head.get(key) or "none")
    if rpm_query(path, db, "%{DESCRIPTION}") != text:
        ctx.fault(name, "its header's DESCRIPTION is doc/description's text", "it differs")
    # Every tag rpm acts on is one the makers write: an exact list, which
    # leaves out every scriptlet, its program, a trigger and a capability.
    with open(path, "rb") as f:
        unknown = sorted(set(rpm_header_tags(f.read(), db)) - set(PROMISES["rpm"]["header_tags"]))
    if unknown:
        ctx.fault(name, "its header holds the tags rpmbuild writes for it alone", ", ".join(unknown))
    release.agree("homepage", name, head.get("URL", ""))
    release.agree("maintainer", name, head.get("PACKAGER", ""))
    scripts = [tag for tag in RPM_SCRIPTS + RPM_PROGRAMS
               if rpm_query(path, db, f"[%{{{tag}}}\\n]").strip() not in ("(none)", "")]
    if scripts:
        ctx.fault(name, "runs nothing at install (no scriptlets, their programs or triggers)", ", ".join(scripts))
    listing = rpm_query(path, db, "[%{FILEMODES:octal} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILEMTIMES} "
                                  "%{FILEFLAGS} %{FILEVERIFYFLAGS} %{FILERDEVS} %{FILEDIGESTS}x %{FILENAMES}\\n]")
    got, digests = set(), {}
    for line in listing.splitlines():
        mode, user, group, mtime, flags, verify, rdev, digest, file = line.split(" ", 8)
        # The kind rpm installs is the header's mode, not the payload's:
        # a folder or a file, or a fault (a link, a device).
        kind = {0o040000: "d", 0o100000: "f"}.get(int(mode, 8) & 0o170000)
        if kind is None:
            ctx.fault(name, "its header lists folders and files alone", f"{file} has the mode {mode}")
        got.add((kind or "?", int(mode, 8) & 0o7777, file))
        digests[file] = digest[:-1]
        if int(flags) & ~(RPMFILE_DOC | RPMFILE_LICENSE):
            ctx.fault(name, "its files' flags are %doc and %license alone", f"{file} has the flags {int(flags):#x}")
        if int(verify) & 0xffffffff != RPMVERIFY_ALL:
            ctx.fault(name, "rpm -V checks every property of its files", f"{file} has the verify flags {int(verify) & 0xffffffff:#x}")
        if int(rdev) != 0:
            ctx.fault(name, "its files are no devices", f"{file} has the device number {rdev}")
    caps = [c for c in rpm_query(path, db, "[%{FILECAPS}\\n]").splitlines() if c.strip() not in ("", "(none)")]
    if caps:
        ctx.fault(name, "gives its files no capabilities", ", ".join(caps))
        if (user, group) != ("root", "root"):
            ctx.fault(name, "members are owned by root", f"{file} is {user}/{group}")
        if epoch is not None and int(mtime) != epoch:
            ctx.fault(name, f"every member's time is the commit's ({epoch})", f"{file} has {mtime}")
    want_files = {(k, m, "/usr/" + p) for k, m, p in LINUX_FILES if k == "f" or p == "share/doc/device-survey"}
    exactly(ctx, name, HOLDS_PACKAGE, got, want_files)
    if rpm_query(path, db, "%{FILEDIGESTALGO}") != "8":
        ctx.fault(name, "its file digests are SHA-256", rpm_query(path, db, "%{FILEDIGESTALGO}"))
    baseline = tuple(int(x) for x in target["baseline"].split(".")) if target["baseline"] else None
    sonames = "|".join(re.escape(s) for s in GLIBC_LIBRARIES + [ARCH[target["arch"]]["loader"]])
    for req in run("rpm", "--dbpath", db, "-qpR", path).decode().splitlines():
        m = re.fullmatch(rf"({sonames})\((?:GLIBC_([0-9.]+))?\)(\(64bit\))?", req)
        if m:
            if baseline and m.group(2) and tuple(int(x) for x in m.group(2).split(".")[:2]) > baseline:
                ctx.fault(name, f"requires glibc {target['baseline']} at most", req)
        elif not re.fullmatch(r"rpmlib\([A-Za-z]+\) <= [0-9.-]+|rtld\(GNU_HASH\)", req):
            ctx.fault(name, "requires glibc's libraries alone", req)
    # What rpm acts on beyond Requires: what it provides, and every other
    # relation, none; no trigger of any kind.
    values = dict(package=model.PACKAGE, version=ver, rpm_release=PROMISES["rpm"]["release"],
                  rpm_isa=ARCH[target["arch"]]["rpm_isa"])
    provides = sorted(run("rpm", "--dbpath", db, "-qp", "--provides", path).decode("utf-8", "replace").splitlines())
    want_provides = sorted(p.format(**values) for p in PROMISES["rpm"]["provides"])
    if provides != want_provides:
        ctx.fault(name, f"provides {', '.join(want_provides)} alone", ", ".join(provides) or "nothing")
    for relation in PROMISES["rpm"]["relations_none"]:
        given = run("rpm", "--dbpath", db, "-qp", f"--{relation}", path).decode("utf-8", "replace").split()
        if given:
            ctx.fault(name, f"has no {relation.capitalize()}", " ".join(given))
    for tag in ("ORDERNAME", "TRIGGERNAME", "FILETRIGGERNAME", "TRANSFILETRIGGERNAME"):
        given = rpm_query(path, db, f"[%{{{tag}}}\\n]").split()
        if given:
            ctx.fault(name, f"has no {tag}", " ".join(given))
    compressor = rpm_query(path, db, "%{PAYLOADCOMPRESSOR}")
    # The payload, read in memory: rpm2cpio decompresses, this reads, no
    # more than LIMIT of it.
    with subprocess.Popen(["rpm2cpio", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as unpack:
        payload = unpack.stdout.read(LIMIT + 1)
        unpack.kill()
    if len(payload) > LIMIT:
        raise Broken(f"its payload ({compressor}) decompresses past {LIMIT >> 20} MiB")
    if unpack.returncode not in (0, -9):
        raise Broken(f"rpm2cpio cannot read its payload (status {unpack.returncode})")
    members = cpio_read(ctx, name, payload)
    payload_paths = {("d" if m.kind == "d" else "f", m.mode, "/" + m.path) for m in members}
    exactly(ctx, name, "its payload holds what its header lists", payload_paths, got)
    files = {"/" + m.path: m.data for m in members if m.kind == "f"}
    for file, data in files.items():
        if file in digests and hashlib.sha256(data).hexdigest() != digests[file]:
            ctx.fault(name, "each file's digest in its header is the file's", f"not of {file}")
    check_docs(ctx, name, {p[1:]: d for p, d in files.items()}, "usr/", head.get("LICENSE", ""), target)
