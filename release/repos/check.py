"""The apt and yum repositories' promises, and their signatures."""
import hashlib
import os
import re
import time
import xml.etree.ElementTree as ET

import model
from common.reading import Broken, ar_read, control_fields, decompress, run, sha256_of, tar_read


FORMATS = {"apt": {"files": "folder"},
           "yum": {"files": "folder", "folders": ["repodata"], "tools": ["rpm", "rpmkeys"]}}


def check(file, target, ctx):
    """The apt (FILE apt) or yum (yum) repository of the release's
    packages, and its signatures by ctx.keys."""
    if file == "apt":
        check_apt(ctx, ctx.dist, sorted(f for f in ctx.files if f.endswith(".deb")), ctx.keys, ctx.signed, ctx.release)
    else:
        check_yum(ctx, ctx.dist, sorted(f for f in ctx.files if f.endswith(".rpm")), ctx.keys, ctx.signed, ctx.work)


def rpm_unsigned_part(data):
    """The header and payload of an .rpm: what follows its lead and its
    signature header, which signing alone changes."""
    if len(data) < 112 or data[:4] != b"\xed\xab\xee\xdb" or data[96:99] != b"\x8e\xad\xe8":
        raise Broken("not an RPM")
    count, size = int.from_bytes(data[104:108], "big"), int.from_bytes(data[108:112], "big")
    end = 96 + 16 + 16 * count + size
    return data[end + (-end % 8):]


# -- The repositories ---------------------------------------------------------

def index_sums(text, section):
    """{file: (digest, size)} of a Release file's SECTION (SHA256, MD5Sum)."""
    m = re.search(rf"^{section}:\n((?: .*\n?)*)", text, re.M)
    return {n: (d, int(s)) for d, s, n in re.findall(r"^ ([0-9a-f]+) +([0-9]+) (\S+)$", m.group(1), re.M)} if m else {}


def check_apt(ctx, dist, debs, keys, signed, release):
    apt = os.path.join(dist, "apt")
    if not os.path.isdir(apt):
        ctx.fault("apt/", "is a folder", "it is not")
        return
    have = sorted(os.listdir(apt))
    want = sorted(debs + ["Packages", "Packages.gz", "Release"] + (["InRelease", "Release.gpg"] if signed else []))
    if have != want:
        ctx.fault("apt/", f"holds exactly {', '.join(want)}", ", ".join(have))
    for deb in debs:
        if os.path.exists(os.path.join(apt, deb)) and sha256_of(os.path.join(apt, deb)) != sha256_of(os.path.join(dist, deb)):
            ctx.fault(f"apt/{deb}", f"is the release's {deb}", "it differs")

    def read(file):
        p = os.path.join(apt, file)
        if not os.path.isfile(p):
            return None
        with open(p, "rb") as f:
            return f.read()
    packages = read("Packages")
    if packages is not None:
        text = packages.decode("utf-8", "replace")
        stanzas = [dict(p) for p in control_fields(text, "Packages")]
        listed = {st.get("Filename", "")[2:] if st.get("Filename", "").startswith("./") else st.get("Filename", ""): st
                  for st in stanzas}
        if sorted(listed) != debs or len(stanzas) != len(debs):
            ctx.fault("apt/Packages", f"lists exactly {', '.join(debs)}, once each", ", ".join(st.get("Filename", "?") for st in stanzas))
        for deb, st in listed.items():
            p = os.path.join(dist, deb)
            if deb not in debs or not os.path.exists(p):
                continue
            with open(p, "rb") as f:
                data = f.read()
            # apt acts on every field of the stanza (a Conflicts, a
            # Recommends): the stanza is the .deb's own control record and
            # the file's name, size and sums, each field once, no other.
            want_fields = {"Filename": f"./{deb}", "Size": str(len(data)), "MD5sum": hashlib.md5(data).hexdigest(),
                           "SHA1": hashlib.sha1(data).hexdigest(), "SHA256": hashlib.sha256(data).hexdigest(),
                           "SHA512": hashlib.sha512(data).hexdigest()}
            try:
                parts = ar_read(ctx, deb, data)
                control_part = next(n for n in parts if n.startswith("control.tar."))
                control = tar_read(ctx, deb, decompress(parts[control_part], control_part.rsplit(".", 1)[1]))
                record = dict(control_fields(next(m.data for m in control if m.path in ("control", "./control"))
                                             .decode("utf-8", "replace"), "control record")[0])
            except (Broken, StopIteration, IndexError):
                continue  # the .deb's own check names it
            want_fields.update(record)
            for key in sorted(set(st) - set(want_fields)):
                ctx.fault("apt/Packages", f"{deb}'s stanza has the .deb's fields and the file's alone",
                          f"{key}: {st[key]}")
            for key, value in want_fields.items():
                if st.get(key) != value:
                    ctx.fault("apt/Packages", f"{deb}'s {key} is the file's", st.get(key, "none"))
    compressed = read("Packages.gz")
    if compressed is not None and packages is not None:
        try:
            if decompress(compressed, "gz") != packages:
                ctx.fault("apt/Packages.gz", "is Packages, compressed", "it holds other text")
        except Broken as e:
            ctx.fault("apt/Packages.gz", "is Packages, compressed", e)
    text = read("Release")
    if text is not None:
        release_text = text.decode("utf-8", "replace")
        date = time.strftime("%a, %d %b %Y %H:%M:%S UTC", time.gmtime(release.epoch))
        for field, value in (*model.PROMISES["apt"].items(),
                             ("Architectures", " ".join(model.names(t)["deb"] for t in model.targets() if "DEB" in t["formats"])), ("Date", date)):
            got = re.findall(rf"^{field}: (.*)$", release_text, re.M)
            if got != [value]:
                ctx.fault("apt/Release", f"says {field}: {value}", ", ".join(got) or "none")
        for section, hasher in (("SHA256", hashlib.sha256), ("MD5Sum", hashlib.md5)):
            sums = index_sums(release_text, section)
            for index in ("Packages", "Packages.gz"):
                data = read(index)
                if data is not None and sums.get(index) != (hasher(data).hexdigest(), len(data)):
                    ctx.fault("apt/Release", f"the {section} and size of {index} are the file's", sums.get(index, "none"))
    if keys and text is None:
        ctx.fault("apt/Release", "is a regular file, checked against its signatures", "none")
    elif keys:
        inrelease = read("InRelease")
        if inrelease is not None:
            # apt reads one signed block and nothing around it.
            framed = re.fullmatch(rb"-----BEGIN PGP SIGNED MESSAGE-----\n(?:(?!-----BEGIN PGP)[\s\S])*"
                                  rb"-----BEGIN PGP SIGNATURE-----\n(?:(?!-----BEGIN PGP)[\s\S])*"
                                  rb"-----END PGP SIGNATURE-----\n?", inrelease)
            if not framed:
                ctx.fault("apt/InRelease", "is one signed block and nothing else, as apt reads it",
                          "it holds text outside its signed block, or more than one")
            inner = keys.verify("apt/InRelease", os.path.join(apt, "InRelease"))
            if inner and inner != text:
                ctx.fault("apt/InRelease", "signs the text of Release", "it signs another")
        if read("Release.gpg") is not None:
            keys.verify("apt/Release.gpg", os.path.join(apt, "Release.gpg"), os.path.join(apt, "Release"))


def check_yum(ctx, dist, rpms, keys, signed, work):
    yum = os.path.join(dist, "yum")
    if not os.path.isdir(yum):
        ctx.fault("yum/", "is a folder", "it is not")
        return
    got = sorted(f for f in os.listdir(yum) if f != "repodata")
    if got != rpms or not os.path.isdir(os.path.join(yum, "repodata")):
        ctx.fault("yum/", f"holds exactly {', '.join(rpms)} and repodata/", ", ".join(sorted(os.listdir(yum))))
    for rpm in sorted(set(rpms) & set(got)):
        path = os.path.join(yum, rpm)
        with open(path, "rb") as f:
            ours = f.read()
        with open(os.path.join(dist, rpm), "rb") as f:
            theirs = f.read()
        if not signed:
            if ours != theirs:
                ctx.fault(f"yum/{rpm}", f"is the release's {rpm}", "it differs")
            continue
        # Signed: the release's RPM with a signature added, nothing else.
        try:
            if rpm_unsigned_part(ours) != rpm_unsigned_part(theirs):
                ctx.fault(f"yum/{rpm}", f"is the release's {rpm}, signed", "its header or payload differs")
        except Broken as e:
            ctx.fault(f"yum/{rpm}", f"is the release's {rpm}, signed", e)
        if keys:
            keys.rpm_signed(f"yum/{rpm}", path)
    repodata = os.path.join(yum, "repodata")
    want = ["repomd.xml"] + (["repomd.xml.asc"] if signed else [])
    repomd = os.path.join(repodata, "repomd.xml")
    if not os.path.isfile(repomd):
        ctx.fault("yum/repodata", "has repomd.xml", "none")
        return
    ns = {"r": "http://linux.duke.edu/metadata/repo", "c": "http://linux.duke.edu/metadata/common",
          "rpm": "http://linux.duke.edu/metadata/rpm"}
    try:
        entries = ET.parse(repomd).getroot().findall("r:data", ns)
    except ET.ParseError as e:
        ctx.fault("yum/repodata/repomd.xml", "is XML", e)
        return
    primary = None
    for data in entries:
        location, checksum = data.find("r:location", ns), data.find("r:checksum", ns)
        href = location.get("href", "") if location is not None else ""
        if not re.fullmatch(r"repodata/[A-Za-z0-9._-]+", href):
            ctx.fault("yum/repodata/repomd.xml", "names files of repodata/ alone", href or "none")
            continue
        want.append(href.split("/", 1)[1])
        target = os.path.join(yum, href)
        if not os.path.isfile(target) or checksum is None or sha256_of(target) != checksum.text:
            ctx.fault("yum/repodata/repomd.xml", f"the checksum of {href} is the file's", checksum.text if checksum is not None else "none")
        elif data.get("type") == "primary":
            primary = target
    have = sorted(os.listdir(repodata))
    if have != sorted(want):
        ctx.fault("yum/repodata", f"holds exactly {', '.join(sorted(want))}", ", ".join(have))
    if primary is None:
        ctx.fault("yum/repodata/repomd.xml", "names a primary list whose checksum is the file's", "none")
    else:
        try:
            with open(primary, "rb") as f:
                root = ET.fromstring(decompress(f.read(), "gz"))
            listed = {}
            for p in root.findall("c:package", ns):
                loc, checksum = p.find("c:location", ns), p.find("c:checksum", ns)
                href = loc.get("href") if loc is not None else None
                if href in listed:
                    ctx.fault("yum/repodata", "lists each RPM once", href)
                listed[href] = (checksum.text if checksum is not None else None, p.findtext("c:name", None, ns),
                                p.findtext("c:arch", None, ns))
            if sorted(map(str, listed)) != rpms or root.get("packages") != str(len(rpms)):
                ctx.fault("yum/repodata", f"lists exactly {', '.join(rpms)}", f"{', '.join(sorted(map(str, listed)))} "
                                                                           f"(packages=\"{root.get('packages')}\")")
            for href, (digest, pname, arch) in listed.items():
                path = os.path.join(yum, str(href))
                if href in rpms and os.path.isfile(path) and digest != sha256_of(path):
                    ctx.fault("yum/repodata", f"the checksum of {href} is the file's", digest)
                if href in rpms and (pname != model.PACKAGE or not str(href).endswith(f".{arch}.rpm")):
                    ctx.fault("yum/repodata", f"{href} is device-survey of its architecture", f"{pname} {arch}")
            # dnf resolves from the list's relations, not the RPM's: its
            # provides are the RPM's, its requires among the RPM's
            # (createrepo_c keeps the newest of a library's versions alone),
            # and none of the kinds the RPM has none of.
            for p in root.findall("c:package", ns):
                href = p.find("c:location", ns).get("href") if p.find("c:location", ns) is not None else None
                path = os.path.join(yum, str(href))
                if href not in rpms or not os.path.isfile(path):
                    continue
                for relation in ["provides", "requires"] + model.PROMISES["rpm"]["relations_none"]:
                    listed_names = sorted(e.get("name", "") for e in p.findall(f"c:format/rpm:{relation}/rpm:entry", ns))
                    theirs = [] if relation not in ("provides", "requires") else sorted(
                        line.split()[0] for line in run("rpm", "--dbpath", os.path.join(work, "rpmdb"), "-qp", f"--{relation}", path).decode("utf-8", "replace")
                        .splitlines() if line.strip() and not line.startswith("rpmlib("))
                    if listed_names != theirs and not (relation == "requires" and set(listed_names) <= set(theirs)):
                        ctx.fault("yum/repodata", f"{href}'s {relation} are the RPM's ({', '.join(theirs) or 'none'})",
                                  ", ".join(listed_names) or "none")
        except (Broken, ET.ParseError) as e:
            ctx.fault("yum/repodata", "its primary list is compressed XML", e)
    if keys and os.path.exists(repomd + ".asc"):
        keys.verify("yum/repodata/repomd.xml.asc", repomd + ".asc", repomd)
