"""What every part of the release check shares (release/check-release.py
and each release/FORMAT/check.py): the faults found so far, the files'
payloads that must agree, what the checkout says (targets, version,
doc/), the promises (release/promises.json), readers of hostile archives
that work in memory, the members and documents every Linux file carries,
and the keys signatures are checked against."""
import hashlib
import importlib.machinery
import io
import json
import lzma
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile
import tempfile
import types
import zipfile
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def format_check(folder):
    """release/FOLDER/check.py, the check of one format, loaded once."""
    name = f"check_{folder}"
    if name not in sys.modules:
        path = os.path.join(REPO, "release", folder, "check.py")
        module = types.ModuleType(name)
        module.__file__ = path
        sys.modules[name] = module
        importlib.machinery.SourceFileLoader(name, path).exec_module(module)
    return sys.modules[name]


def read_promises():
    """release/promises.json: what the files promise, as data. The makers
    read the same file; the check reads nothing of theirs."""
    try:
        with open(os.path.join(REPO, "release", "promises.json"), encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        print(f"check-release: cannot check: no promises to check against: {e}", file=sys.stderr)
        sys.exit(2)


PROMISES = read_promises()
# The architecture as each format names it, and the loader of each.
ARCH = PROMISES["architectures"]
# The CUDA runtime release, and the input (tools/inputs.lock role) it comes
# from, of each runtime tree a release target names.
RUNTIME_RELEASE = {"11-static": "11.8", "12-aarch64": "12.9", "11-windows": "11.8"}
RUNTIME_ROLE = {"11-static": "cuda-dev-11.8-static", "12-aarch64": "cudart-12.9-aarch64",
                "11-windows": "cudart-11.8-windows"}
LICENCES = PROMISES["licences"]["with_runtime"]
# The public half of the key that signed the folder, beside the files.
KEY_FILE = PROMISES["file_names"]["key"]
# No member of any file may decompress past this, nor a file's members
# all together: a small file that would fill the memory is a fault of
# that file. No release file may be larger than FILE_LIMIT, nor all of
# them together than RELEASE_LIMIT (bytes; the promises').
LIMIT = PROMISES["limits"]["member_bytes"]
FILE_LIMIT = PROMISES["limits"]["file_bytes"]
RELEASE_LIMIT = PROMISES["limits"]["release_bytes"]
TOOLS = {"dpkg-deb": "dpkg", "gzip": "gzip", "rpm": "rpm", "rpm2cpio": "rpm", "rpmkeys": "rpm", "readelf": "binutils", "objdump": "binutils",
         "gpg": "gnupg", "gpgconf": "gnupg"}

faults = []
# What each target's files carry that must be the same bytes in all of
# them: (scope, what) -> [(file, bytes)].
payloads = {}


class Broken(Exception):
    """A file, or a part of one, that cannot be read as its format."""


def fault(name, promise, found):
    faults.append((name, f"{name}: {promise}: {found}"))


def printable(text):
    """TEXT with every character that could end a line or move the cursor
    (controls, line and paragraph separators, bidirectional marks) written
    as an escape: a name or a tool's words print as one line of their own."""
    out = []
    for c in str(text):
        if ord(c) < 0x20 or 0x7f <= ord(c) < 0xa0 or c in "\u2028\u2029\u200e\u200f" \
                or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069:
            out.append(f"\\x{ord(c):02x}" if ord(c) < 0x100 else f"\\u{ord(c):04x}")
        else:
            out.append(c)
    return "".join(out)


def owner(name):
    """The release file a fault names: "FILE (amd64)" and "apt/Packages"
    are FILE's and apt's."""
    return name.split(" (", 1)[0].split("/", 1)[0]


def carried(scope, what, name, data):
    payloads.setdefault((scope, what), []).append((name, data))


def run(*command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise Broken(f"{os.path.basename(command[0])}: " +
                     (done.stderr.decode(errors="replace").strip().splitlines() or ["failed"])[-1])
    return done.stdout


def read_by(command, limit=LIMIT):
    """What COMMAND writes on standard output, at most LIMIT bytes of it
    (a longer output is Broken), its failure Broken with its last words."""
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as p:
        out = p.stdout.read(limit + 1)
        if len(out) > limit:
            p.kill()
            p.communicate()
            raise Broken(f"{os.path.basename(command[0])} reads more than {limit >> 20} MiB of it")
        _, err = p.communicate()
    if p.returncode != 0:
        raise Broken(f"{os.path.basename(command[0])}: " +
                     (err.decode(errors="replace").strip().splitlines() or [f"status {p.returncode}"])[-1])
    return out


def as_installer_reads(name, what, ours, command):
    """OURS, the check's reading of WHAT, is what COMMAND (the installer's
    own reader) gives: where they differ, the installer would install
    what the check did not read."""
    try:
        theirs = read_by(command)
    except Broken as e:
        fault(name, f"its {what} reads as its installer reads it", e)
        return
    if theirs != ours:
        fault(name, f"its {what} reads as its installer reads it",
              f"{os.path.basename(command[0])} reads {len(theirs)} bytes, the check {len(ours)}, not the same")


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


# -- The folder, read once ----------------------------------------------------

KINDS = {stat.S_IFLNK: "a symbolic link", stat.S_IFIFO: "a FIFO", stat.S_IFCHR: "a character device",
         stat.S_IFBLK: "a block device", stat.S_IFSOCK: "a socket", stat.S_IFDIR: "a folder"}


def snapshot(dist, into, folders=("apt", "yum", "yum/repodata"), only=None):
    """Each entry of DIST copied once into INTO, which the check alone can
    write, so that every later read, by the check or a tool it runs, reads
    the bytes read here. Each entry is lstat'ed and opened without
    following a link, relative to its folder's descriptor; anything but a
    regular file (or one of FOLDERS, a folder) is a fault of that entry and
    is never opened; a file is read in chunks up to FILE_LIMIT, the files
    together up to RELEASE_LIMIT; with ONLY, the entries it names alone
    (one build's files among the build's own). Gives (the paths copied,
    the paths refused), relative to DIST, "/"-separated."""
    copied, refused, total = [], [], [0]

    def walk(dir_fd, rel):
        for entry in sorted(os.listdir(dir_fd)):
            path = f"{rel}{entry}"
            if only is not None and path not in only:
                continue
            try:
                st = os.lstat(entry, dir_fd=dir_fd)
            except OSError as e:
                fault(path, "can be read", e.strerror)
                refused.append(path)
                continue
            kind = stat.S_IFMT(st.st_mode)
            if kind == stat.S_IFDIR and path in folders:
                fd = os.open(entry, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=dir_fd)
                try:
                    os.mkdir(os.path.join(into, path))
                    copied.append(path)
                    walk(fd, path + "/")
                finally:
                    os.close(fd)
                continue
            if kind != stat.S_IFREG:
                fault(path, "is a regular file, read as it stands", f"{KINDS.get(kind, 'not a file')}, not read")
                refused.append(path)
                continue
            if st.st_size > FILE_LIMIT or total[0] + st.st_size > RELEASE_LIMIT:
                fault(path, f"is at most {FILE_LIMIT >> 20} MiB, the release's files at most {RELEASE_LIMIT >> 20} MiB "
                            "together", f"{st.st_size} bytes, not read")
                refused.append(path)
                continue
            try:
                fd = os.open(entry, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=dir_fd)
            except OSError as e:
                fault(path, "can be read", e.strerror)
                refused.append(path)
                continue
            try:
                now = os.fstat(fd)
                if not stat.S_ISREG(now.st_mode) or (now.st_dev, now.st_ino) != (st.st_dev, st.st_ino):
                    fault(path, "is a regular file, read as it stands", "it was replaced while read, not read")
                    refused.append(path)
                    continue
                size = 0
                with open(os.path.join(into, path), "xb") as out:
                    while True:
                        chunk = os.read(fd, min(1 << 20, FILE_LIMIT + 1 - size))
                        if not chunk:
                            break
                        size += len(chunk)
                        if size > FILE_LIMIT or total[0] + size > RELEASE_LIMIT:
                            break
                        out.write(chunk)
                if size > FILE_LIMIT or total[0] + size > RELEASE_LIMIT:
                    os.unlink(os.path.join(into, path))
                    fault(path, f"is at most {FILE_LIMIT >> 20} MiB", "it grew while read, not read")
                    refused.append(path)
                    continue
                total[0] += size
                copied.append(path)
            except OSError as e:
                fault(path, "can be read", e.strerror)
                refused.append(path)
            finally:
                os.close(fd)

    top = os.open(dist, os.O_RDONLY | os.O_DIRECTORY)
    try:
        walk(top, "")
    finally:
        os.close(top)
    return copied, refused


def cannot_run(why):
    print(f"check-release: cannot check: {printable(why)}", file=sys.stderr)
    sys.exit(2)

# -- What the checkout says -------------------------------------------------

def targets():
    """The release targets: name, architecture, glibc ceiling, runtime, formats."""
    try:
        with open(os.path.join(REPO, "CMakePresets.json"), encoding="utf-8") as f:
            presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    except (OSError, ValueError, KeyError) as e:
        cannot_run(f"no release presets in {REPO} (run it from a checkout of the release's commit): {e}")

    def variables(name):
        preset = presets[name]
        merged = {}
        for parent in ([preset["inherits"]] if isinstance(preset.get("inherits"), str) else preset.get("inherits", [])):
            merged.update(variables(parent))
        merged.update(preset.get("cacheVariables", {}))
        return merged

    found = []
    for name, preset in presets.items():
        if not name.startswith("release-") or preset.get("hidden"):
            continue
        v = variables(name)
        windows = name.startswith("release-windows-")
        tree = v["DEVICE_SURVEY_RUNTIME_TREE"]
        found.append({"name": name, "arch": name.rsplit("-", 1)[-1] if windows else name[len("release-"):],
                      "windows": windows, "ceiling": v.get("DEVICE_SURVEY_GLIBC_CEILING", ""),
                      "runtime": RUNTIME_RELEASE[tree], "runtime_role": RUNTIME_ROLE.get(tree),
                      "formats": v["DEVICE_SURVEY_RELEASE_FORMATS"].split(";")})
    return found


def version():
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"^project\(device-survey VERSION ([0-9.]+) ", f.read(), re.M).group(1)


def description():
    """doc/description: its summary line, and its text."""
    with open(os.path.join(REPO, "doc", "description"), encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    return lines[0], "\n".join(lines[1:])


def man_page():
    with open(os.path.join(REPO, "doc", "device-survey.1"), "rb") as f:
        return f.read()


def wheel_platforms(target):
    """The platform tags of a target's wheel, sorted as its name has them."""
    rule = PROMISES["wheel"]
    if target["windows"]:
        return sorted(rule["windows_platforms"])
    major, minor = target["ceiling"].split(".")
    names = rule["linux_platforms"] + rule["linux_platforms_of_glibc"].get(target["ceiling"], [])
    return sorted(n.format(glibc_major=major, glibc_minor=minor, arch=target["arch"]) for n in names)


def expected_files(ver, target):
    """{format: file name} of a target's files, as promised."""
    a = target["arch"]
    values = dict(version=ver, arch=a, deb=ARCH[a]["deb"], rpm=ARCH[a]["rpm"], rpm_release=PROMISES["rpm"]["release"])
    if "WHL" in target["formats"]:
        values["platforms"] = ".".join(wheel_platforms(target))
    return {fmt: PROMISES["file_names"][fmt].format(**values) for fmt in target["formats"]}


def release_file(what, ver):
    """The name of one of the release's own files (image, easyconfig,
    sbom, buildinfo)."""
    return PROMISES["file_names"][what].format(version=ver)


def members_of(kind, **fields):
    """A member list of the promises, as (type, mode, path), each {NAME}
    of a path filled in from FIELDS."""
    return [(k, int(mode, 8), path.format(**fields)) for k, mode, path in PROMISES["members"][kind]]


# The CUDA runtime's DLL, beside a Windows program: its name as a pattern,
# and the name a list of members gives it where a file has none.
RUNTIME_DLL = PROMISES["windows"]["runtime_dll"]
NO_DLL = "cudart64_NNN.dll"


# -- Reading hostile files, in memory ----------------------------------------

def decompress(data, kind):
    """DATA (gzip or xz) decompressed, at most LIMIT bytes of it."""
    if kind == "gz":
        d = zlib.decompressobj(wbits=31)
    elif kind == "xz":
        d = lzma.LZMADecompressor()
    else:
        raise Broken(f"compressed as {kind}, not gzip or xz")
    try:
        out = d.decompress(data, LIMIT)
    except (zlib.error, lzma.LZMAError, EOFError) as e:
        raise Broken(f"its {kind} data is corrupt: {e}") from None
    if not d.eof:
        raise Broken(f"its {kind} data is cut short, or decompresses past {LIMIT >> 20} MiB")
    # gzip, tar, dpkg and EasyBuild read every member (xz: stream) that
    # follows; the makers write one alone.
    if d.unused_data:
        raise Broken(f"its {kind} data has {len(d.unused_data)} bytes after its first "
                     f"{'member' if kind == 'gz' else 'stream'}, which an installer reads too")
    return out


def name_fault(name, path, seen):
    """A member name that is absolute, climbs out with "..", or is given
    twice: named as a fault of NAME. True when PATH is one."""
    plain = path[2:] if path.startswith("./") else path
    plain = plain.rstrip("/") or "."
    why = None
    if path.startswith("/"):
        why = "an absolute name"
    elif ".." in plain.split("/"):
        why = "a name with .."
    elif plain in seen:
        why = "a name given twice"
    seen.add(plain)
    if why:
        fault(name, "every member is a plain name under its own folder, given once", f"{path} is {why}")
    return why is not None


class Member:
    """One member of an archive: kind d (folder), f (file) or l (link),
    mode, owner, time, content and link target."""
    def __init__(self, kind, mode, path, data=b"", link="", uid=0, gid=0, user="root", group="root", mtime=None):
        self.kind, self.mode, self.path, self.data, self.link = kind, mode, path, data, link
        self.uid, self.gid, self.user, self.group, self.mtime = uid, gid, user, group, mtime


def tar_read(name, data, links=()):
    """The members of the tar DATA; a link other than LINKS ((path,
    target) pairs), a hard link, a device or fifo, and the names
    name_fault refuses, are faults of NAME and left out."""
    members, seen, total = [], set(), 0
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as t:
            for m in t.getmembers():
                if m.issparse():
                    raise Broken(f"{m.name} is a sparse member, which the makers never write")
                if name_fault(name, m.name, seen):
                    continue
                path = m.name.rstrip("/") or "."
                if m.issym():
                    if (path, m.linkname) not in links:
                        fault(name, "holds no link but those promised", f"{path} -> {m.linkname}")
                        continue
                    kind, content = "l", b""
                elif m.islnk():
                    fault(name, "holds no hard link", f"{path} -> {m.linkname}")
                    continue
                elif m.isdir():
                    kind, content = "d", b""
                elif m.isfile():
                    total += m.size
                    if total > LIMIT:
                        raise Broken(f"its members hold more than {LIMIT >> 20} MiB")
                    kind, content = "f", t.extractfile(m).read()
                else:
                    fault(name, "holds no device, fifo or other special file", path)
                    continue
                members.append(Member(kind, m.mode & 0o7777, path, content, m.linkname, m.uid, m.gid,
                                      m.uname or "root", m.gname or "root", m.mtime))
            end = t.offset
    except (tarfile.TarError, EOFError, OSError) as e:
        raise Broken(f"not a readable tar: {e}") from None
    # After the last member, the end blocks alone: a reader that reads
    # past them (tar -i) would find more.
    if data[end:].strip(b"\0"):
        raise Broken(f"it holds {len(data) - end} bytes after its last member that are not end blocks")
    return members


def cpio_read(name, data):
    """The members of a cpio archive (SVR4 "newc", as rpm writes a
    payload), as tar_read gives them; links are never promised."""
    members, seen, at = [], set(), 0
    while True:
        head = data[at:at + 110]
        if len(head) < 110 or head[:6] not in (b"070701", b"070702"):
            raise Broken(f"its payload is not a cpio archive at byte {at}")
        try:
            fields = [int(head[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        except ValueError:
            raise Broken(f"its payload has a broken cpio header at byte {at}") from None
        mode, uid, gid, mtime, size, namesize = fields[1], fields[2], fields[3], fields[5], fields[6], fields[11]
        path = data[at + 110:at + 110 + namesize - 1].decode("utf-8", "replace")
        at = (at + 110 + namesize + 3) & ~3
        content = data[at:at + size]
        if len(content) != size:
            raise Broken(f"its payload is cut short in {path}")
        at = (at + size + 3) & ~3
        if path == "TRAILER!!!":
            return members
        if name_fault(name, path, seen):
            continue
        kind = {0o040000: "d", 0o100000: "f", 0o120000: "l"}.get(mode & 0o170000, "?")
        path = path[2:] if path.startswith("./") else path
        if kind == "l":
            fault(name, "holds no link", f"{path} -> {content.decode(errors='replace')}")
            continue
        if kind == "?":
            fault(name, "holds no device, fifo or other special file", path)
            continue
        members.append(Member(kind, mode & 0o7777, path, content, "", uid, gid, "", "", mtime))


def ar_read(name, data):
    """The parts of a .deb (an ar archive): {name: bytes}, in order."""
    if not data.startswith(b"!<arch>\n"):
        raise Broken("not an ar archive")
    parts, at = {}, 8
    while at < len(data):
        head = data[at:at + 60]
        if len(head) < 60 or head[58:60] != b"`\n":
            raise Broken(f"a broken ar header at byte {at}")
        part = head[:16].decode(errors="replace").strip().rstrip("/")
        try:
            size = int(head[48:58])
        except ValueError:
            raise Broken(f"a broken ar size at byte {at}") from None
        content = data[at + 60:at + 60 + size]
        if len(content) != size:
            raise Broken(f"cut short in {part}")
        if part in parts:
            fault(name, "has each of its parts once", f"{part} twice")
        parts[part] = content
        at += 60 + size + (size & 1)
    return parts


def zip_read(name, path):
    """The members of a zip: (ZipInfo, bytes); links and the names
    name_fault refuses are faults of NAME and left out."""
    members, seen, total = [], set(), 0
    try:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                if name_fault(name, info.filename, seen):
                    continue
                total += info.file_size
                if total > LIMIT:
                    raise Broken(f"its members hold more than {LIMIT >> 20} MiB")
                kind = (info.external_attr >> 16) & 0o170000
                if kind not in (0, 0o100000):
                    fault(name, "holds files alone", f"{info.filename} is of type {kind:o}")
                    continue
                if info.file_size > LIMIT:
                    raise Broken(f"{info.filename} decompresses past {LIMIT >> 20} MiB")
                members.append((info, z.read(info)))
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError, NotImplementedError) as e:
        raise Broken(f"not a readable zip: {e}") from None
    return members


def exactly(name, holds, got, want):
    """GOT and WANT, sets of (kind, mode, path), are the same."""
    if got != want:
        extra = sorted(f"{k} {m:o} {p}" for k, m, p in got - want)
        missing = sorted(f"{k} {m:o} {p}" for k, m, p in want - got)
        fault(name, holds, f"extra {extra}, missing {missing}")

# -- Each format's promises --------------------------------------------------

# What a Linux package holds under its prefix: (type, mode, path), with the
# folders a tarball or .deb lists (the .rpm lists only its own folder).
LINUX_FILES = members_of("linux")
HOLDS_PACKAGE = "holds exactly the program, its man page, copyright and changelog"


def members_as_promised(name, members, epoch, expected, prefix, holds=HOLDS_PACKAGE, optional=()):
    """MEMBERS are exactly EXPECTED under PREFIX (and any of OPTIONAL),
    owned by root, each at EPOCH (None: not checked); {path: content} of
    the files."""
    got = {(m.kind, m.mode, m.path) for m in members}
    want = {(k, mode, (prefix + p).rstrip("/") or ".") for k, mode, p in expected}
    want |= got & set(optional)
    exactly(name, holds, got, want)
    for m in members:
        if (m.uid, m.gid) != (0, 0) or (m.user or "root", m.group or "root") != ("root", "root"):
            fault(name, "members are owned by root", f"{m.path} is {m.user or m.uid}/{m.group or m.gid}")
        if epoch is not None and m.mtime != epoch:
            fault(name, f"every member's time is the commit's ({epoch})", f"{m.path} has {m.mtime}")
    return {m.path: m.data for m in members if m.kind == "f"}


def licences(expression):
    return [part.strip() for part in re.split(r"\s+(?:AND|and)\s+", expression)]


def copyright_file(name, text, declared, runtime, dll=None):
    """A Debian copyright file: a License: paragraph for each licence the file
    declares, and the runtime's Files: paragraph naming its release: the
    program's, with the runtime linked in, or DLL's, beside it."""
    paragraphs = [p for p in re.split(r"\n\s*\n", text) if p.strip()]
    standalone = {m.group(1).strip() for p in paragraphs
                  if not re.search(r"^Files:", p, re.M)
                  for m in [re.match(r"License:\s*(.+)", p)] if m and len(p.splitlines()) > 1}
    for licence in licences(declared):
        if licence not in standalone:
            fault(name, f"its copyright file has the text of each licence it declares ({declared})", f"no License: {licence} paragraph")
    if runtime:
        files = re.escape(dll) if dll else r".*\bdevice-survey\b"
        program = [p for p in paragraphs if re.search(rf"^Files:\s*{files}", p, re.M) and "CUDA runtime" in p]
        if not program:
            fault(name, "its copyright file has the CUDA runtime's Files: paragraph", "none")
        elif f"CUDA runtime {runtime}" not in program[0]:
            fault(name, f"the runtime's Files: paragraph names its release {runtime}", program[0].splitlines()[0])


# What check_program found of each program it read, by its bytes and
# target: a target's files carry the one program, read once.
_programs = {}


def check_program(name, path, target):
    """The program of a Linux file: its architecture, glibc promise, loader,
    library path and hardening."""
    key = (sha256_of(path), target["arch"], target["ceiling"])
    if key not in _programs:
        before = len(faults)
        _check_program(name, path, target)
        _programs[key] = [line[len(name) + 2:] for _, line in faults[before:]]
        del faults[before:]
    for line in _programs[key]:
        faults.append((name, f"{name}: {line}"))


def _check_program(name, path, target):
    header = subprocess.run(["readelf", "-h", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    machine = re.search(r"Machine:\s*(.+)", header.stdout) if header.returncode == 0 else None
    if not machine:
        fault(name, "its program is an ELF program", "readelf cannot read it")
        return
    if machine.group(1).strip() != ARCH[target["arch"]]["elf"]:
        fault(name, f"its program is for {ARCH[target['arch']]['elf']}", machine.group(1).strip())
        return
    if not target["ceiling"]:
        return
    check = subprocess.run([os.path.join(REPO, "release/check/check-binary.sh"), path, target["ceiling"]],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if check.returncode != 0:
        fault(name, f"its program needs glibc {target['ceiling']} at most, glibc's loader and no library path, and is hardened",
              (check.stdout.strip().splitlines() or ["check-binary.sh failed"])[-1].replace(path, "the program"))


def check_docs(name, files, prefix, declared, target, work, ver):
    """The members the project made, wherever a Linux file carries them:
    the program, the man page (doc/device-survey.1, compressed), the
    changelog (this version's first) and the copyright file."""
    scope = target["name"]
    page = files.get(prefix + "share/man/man1/device-survey.1.gz")
    if page is not None:
        carried("linux", "man page", name, page)
        try:
            if decompress(page, "gz") != man_page():
                fault(name, "its man page is doc/device-survey.1", "it differs")
        except Broken as e:
            fault(name, "its man page is doc/device-survey.1, compressed", e)
    changelog = files.get(prefix + "share/doc/device-survey/changelog.gz")
    if changelog is not None:
        carried("linux", "changelog", name, changelog)
        try:
            first = decompress(changelog, "gz").decode("utf-8", "replace").split("\n", 1)[0]
            if first != f"device-survey ({ver}) unstable; urgency=medium":
                fault(name, f"its changelog begins with this version's entry ({ver})", first)
        except Broken as e:
            fault(name, "its changelog is compressed text", e)
    text = files.get(prefix + "share/doc/device-survey/copyright")
    if text is not None:
        carried(scope, "copyright file", name, text)
        copyright_file(name, text.decode("utf-8", "replace"), declared, target["runtime"])
    program = files.get(prefix + "bin/device-survey")
    if program is not None:
        path = os.path.join(work, "program")
        with open(path, "wb") as f:
            f.write(program)
        os.chmod(path, 0o755)
        carried(scope, "program", name, program)
        check_program(name, path, target)


# -- Signatures ---------------------------------------------------------------

class Keys:
    """The key signatures are checked against: the site's (--key), or the
    folder's own, each in a gpg home and an rpm database of its own. A
    signature holds when it is good, by the key's primary or one of its
    subkeys (matched on the primary's full fingerprint), by a key neither
    expired nor revoked, over a digest that is not weak."""
    # OpenPGP's hash algorithms that a signature may use: SHA-256, -384, -512.
    STRONG_DIGESTS = {"8", "9", "10"}
    # What gpg says of a signature that must not pass, though it exits 0
    # for some of them.
    REFUSED = {"EXPKEYSIG": "by an expired key", "REVKEYSIG": "by a revoked key", "EXPSIG": "expired",
               "BADSIG": "bad", "ERRSIG": "cannot be checked", "NO_PUBKEY": "by another key"}

    def __init__(self, keyfile, work, given):
        self.given = given
        self.home = tempfile.mkdtemp(prefix="gpg.", dir="/tmp")  # a socket's path is short
        self.db = tempfile.mkdtemp(prefix="rpmkeys.", dir=work)
        self.env = dict(os.environ, GNUPGHOME=self.home)
        shows = subprocess.run(["gpg", "--batch", "--with-colons", "--show-keys", keyfile], env=self.env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = shows.stdout.splitlines()
        primaries = [line.split(":")[9] for i, line in enumerate(lines)
                     if line.startswith("fpr:") and i > 0 and lines[i - 1].startswith("pub:")]
        self.fingerprint = primaries[0] if len(primaries) == 1 else None
        self.count = len(primaries)
        # Every fingerprint of the key, its subkeys' too, and what makes
        # the key unfit to sign (rpm does not say it).
        self.fingerprints = [line.split(":")[9] for line in lines if line.startswith("fpr:")]
        self.unfit = None
        if self.fingerprint:
            subprocess.run(["gpg", "--batch", "--quiet", "--import", keyfile], env=self.env, capture_output=True)
            subprocess.run(["rpmkeys", "--dbpath", self.db, "--import", keyfile], capture_output=True)
            listed = subprocess.run(["gpg", "--batch", "--with-colons", "--list-keys", self.fingerprint], env=self.env,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
            pub = [line.split(":") for line in listed.splitlines() if line.startswith("pub:")]
            signing = [line.split(":") for line in listed.splitlines()
                       if line.startswith(("pub:", "sub:")) and "s" in line.split(":")[11]]
            if pub and pub[0][1] == "r":
                self.unfit = "the key is revoked"
            elif pub and pub[0][1] == "e":
                self.unfit = "the key has expired"
            elif signing and all(f[1] in ("r", "e") for f in signing):
                self.unfit = "every signing key of it is revoked or expired"

    def close(self):
        subprocess.run(["gpgconf", "--kill", "all"], env=self.env, capture_output=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def whose(self):
        return "the site's key" if self.given else KEY_FILE

    def verify(self, name, signature, signed=None):
        """SIGNATURE (of SIGNED, or clear-signed) is a good signature by the
        key; the clear-signed text, or b""."""
        # The signed text on standard output, gpg's status lines and
        # messages on its standard error.
        done = subprocess.run(["gpg", "--batch", "--status-fd", "2", "--output", "-"] +
                              (["--verify", signature, signed] if signed else ["--decrypt", signature]),
                              env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = done.stderr.decode(errors="replace").splitlines()
        status = [line.split()[1:] for line in lines if line.startswith("[GNUPG:] ") and len(line.split()) > 1]
        good = [v for v in status if v[0] == "VALIDSIG" and len(v) >= 11 and v[10] == self.fingerprint]
        refused = [self.REFUSED[v[0]] for v in status if v[0] in self.REFUSED]
        why = None
        if refused:
            why = f"gpg: the signature is {refused[0]}"
        elif done.returncode != 0 or not good or not any(v[0] == "GOODSIG" for v in status):
            why = ([line for line in lines if not line.startswith("[GNUPG:] ")] or ["gpg failed"])[-1]
        elif len(good) != len([v for v in status if v[0] == "VALIDSIG"]):
            why = "it also carries a signature by another key"
        elif any(v[8] not in self.STRONG_DIGESTS for v in good):
            why = f"its digest is a weak one (OpenPGP hash algorithm {good[0][8]})"
        if why:
            fault(name, f"is a good signature by {self.whose()} ({self.fingerprint})", why)
            return b""
        return b"" if signed else done.stdout

    @staticmethod
    def rpm_found(key, state, ours):
        """One of rpm's signature lines as found: by whom, and whether good.
        rpm names the signer by the last 32 bits of its fingerprint alone."""
        if not any(f.endswith(key) for f in ours):
            return f"by another key (key ID {key}{', not in the check' if state == 'NOKEY' else ''})"
        return f"by that key, {'good' if state == 'OK' else 'not good: ' + state}"

    def rpm_signed(self, name, path):
        """PATH carries a good signature by the key, its database's one key."""
        done = subprocess.run(["rpmkeys", "--dbpath", self.db, "--checksig", "-v", path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        signatures = re.findall(r"^\s+(?:Header|Payload)? ?V4 \S+ Signature, key ID ([0-9a-f]+): (\S+)$", done.stdout, re.M)
        ours = [f.lower() for f in self.fingerprints]
        if not signatures:
            fault(name, f"is signed by {self.whose()}", "it carries no signature")
        elif done.returncode != 0 or any(state != "OK" for _, state in signatures) or not \
                all(any(f.endswith(key) for f in ours) for key, _ in signatures):
            fault(name, f"is signed by {self.whose()} ({self.fingerprint})",
                  "its signatures are " + ", ".join(self.rpm_found(k, s, ours) for k, s in signatures))
        elif self.unfit:
            fault(name, f"is signed by {self.whose()} ({self.fingerprint}), fit to sign", self.unfit)
