"""Readers of hostile files, in memory: the folder read once into the
check's own (snapshot), gzip and xz read as installers read them, tar,
cpio, ar and zip members with every name, kind and size held to what a
release file may hold, control files held to what dpkg and apt read. tar
and zip are read by Python's own modules, ar and cpio by libarchive,
control files by python-debian (common.readers). A fault of the file read
goes to the context; a file too broken to read raises Broken."""
import collections
import hashlib
import io
import lzma
import os
import stat
import subprocess
import tarfile
import time
import zipfile
import zlib

import model
from common.context import Broken, last_error_line, printable

# No member of any file may decompress past LIMIT, nor a file's members
# all together: a small file that would fill the memory is a fault of
# that file. No release file may be larger than FILE_LIMIT, nor all of
# them together than RELEASE_LIMIT (bytes; the promises').
LIMIT = model.PROMISES["limits"]["member_bytes"]
FILE_LIMIT = model.PROMISES["limits"]["file_bytes"]
RELEASE_LIMIT = model.PROMISES["limits"]["release_bytes"]

def run(*command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise Broken(f"{os.path.basename(command[0])}: {last_error_line(done.stderr, 'failed')}")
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
        raise Broken(f"{os.path.basename(command[0])}: {last_error_line(err, f'status {p.returncode}')}")
    return out


def as_installer_reads(ctx, name, what, ours, command):
    """OURS, the check's reading of WHAT, is what COMMAND (the installer's
    own reader) gives: where they differ, the installer would install
    what the check did not read."""
    try:
        theirs = read_by(command)
    except Broken as e:
        ctx.fault(name, f"its {what} reads as its installer reads it", e)
        return
    if theirs != ours:
        ctx.fault(name, f"its {what} reads as its installer reads it",
                  f"{os.path.basename(command[0])} reads {len(theirs)} bytes, the check {len(ours)}, not the same")


def sha256_of(path):
    """The sha256 of the file PATH, or of PATH's bytes."""
    if isinstance(path, bytes):
        return hashlib.sha256(path).hexdigest()
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()

KINDS = {stat.S_IFLNK: "a symbolic link", stat.S_IFIFO: "a FIFO", stat.S_IFCHR: "a character device",
         stat.S_IFBLK: "a block device", stat.S_IFSOCK: "a socket", stat.S_IFDIR: "a folder"}


def snapshot(ctx, dist, into, folders=(), only=None):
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
                ctx.fault(path, "can be read", e.strerror)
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
                ctx.fault(path, "is a regular file, read as it stands", f"{KINDS.get(kind, 'not a file')}, not read")
                refused.append(path)
                continue
            if st.st_size > FILE_LIMIT or total[0] + st.st_size > RELEASE_LIMIT:
                ctx.fault(path, f"is at most {FILE_LIMIT >> 20} MiB, the release's files at most {RELEASE_LIMIT >> 20} MiB "
                            "together", f"{st.st_size} bytes, not read")
                refused.append(path)
                continue
            try:
                fd = os.open(entry, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=dir_fd)
            except OSError as e:
                ctx.fault(path, "can be read", e.strerror)
                refused.append(path)
                continue
            try:
                now = os.fstat(fd)
                if not stat.S_ISREG(now.st_mode) or (now.st_dev, now.st_ino) != (st.st_dev, st.st_ino):
                    ctx.fault(path, "is a regular file, read as it stands", "it was replaced while read, not read")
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
                    ctx.fault(path, f"is at most {FILE_LIMIT >> 20} MiB", "it grew while read, not read")
                    refused.append(path)
                    continue
                total[0] += size
                copied.append(path)
            except OSError as e:
                ctx.fault(path, "can be read", e.strerror)
                refused.append(path)
            finally:
                os.close(fd)

    top = os.open(dist, os.O_RDONLY | os.O_DIRECTORY)
    try:
        walk(top, "")
    finally:
        os.close(top)
    return copied, refused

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


def name_fault(ctx, name, path, seen):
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
        ctx.fault(name, "every member is a plain name under its own folder, given once", f"{path} is {why}")
    return why is not None


class Member:
    """One member of an archive: kind d (folder), f (file) or l (link),
    mode, owner, time, content and link target."""
    def __init__(self, kind, mode, path, data=b"", link="", uid=0, gid=0, user="root", group="root", mtime=None):
        self.kind, self.mode, self.path, self.data, self.link = kind, mode, path, data, link
        self.uid, self.gid, self.user, self.group, self.mtime = uid, gid, user, group, mtime


# The tar records the makers write, by type flag: a file, a folder, a
# link (the image's, as promised), and a hard link, which is a fault of its
# own below. Every other record is refused before the tar is read: a GNU
# long name or link (L, K) or a PAX header (x, g) names a member, or gives
# it extended attributes (a capability), and where a member has two of
# them Python's tarfile keeps the first while dpkg, GNU tar, bsdtar and
# Go's reader (podman's) keep the last.
TAR_RECORDS = {b"0": "a file", b"\0": "a file", b"5": "a folder", b"2": "a link", b"1": "a hard link"}
TAR_NAMED = {b"L": "a GNU long-name record", b"K": "a GNU long-link record", b"x": "a PAX header",
             b"g": "a PAX global header", b"S": "a GNU sparse member", b"V": "a volume label",
             b"M": "a multi-volume continuation", b"3": "a character device", b"4": "a block device",
             b"6": "a FIFO", b"7": "a contiguous file"}


def tar_records(data):
    """The raw 512-byte headers of the tar DATA, walked as dpkg and GNU
    tar walk them: (name, link name) of each member, in order. A record
    the makers never write, a header whose checksum is wrong, a size that
    is not octal, or name bytes past the name field (the ustar prefix,
    which Python joins to the name and dpkg and GNU tar ignore under GNU
    magic, and GNU's times and offsets there, which the makers never set)
    are Broken, naming the record's offset."""
    records, offset = [], 0
    while offset + 512 <= len(data):
        header = data[offset:offset + 512]
        if header == b"\0" * 512:
            break
        where = f"its record at byte {offset}"
        stored = header[148:156].replace(b"\0", b" ").strip()
        if not stored or any(c not in b"01234567" for c in stored) or \
                int(stored, 8) != sum(header[:148]) + 8 * 32 + sum(header[156:]):
            raise Broken(f"{where} has a wrong checksum")
        kind = header[156:157]
        if kind not in TAR_RECORDS:
            raise Broken(f"it holds {TAR_NAMED.get(kind, f'a record of type {kind!r}')} ({where}), "
                         "which the makers never write")
        if header[257:265] not in (b"ustar  \0", b"ustar\x0000"):
            raise Broken(f"{where} has neither GNU's magic nor ustar's")
        if header[345:500].strip(b"\0"):
            raise Broken(f"it holds name bytes past a name field ({where}: a ustar prefix, or GNU's times), "
                         "which installers read otherwise than Python")
        size = header[124:136].replace(b"\0", b" ").strip() or b"0"
        if any(c not in b"01234567" for c in size):
            raise Broken(f"{where} has a size that is not octal")
        records.append((header[0:100].split(b"\0", 1)[0].decode("utf-8", "replace"),
                        header[157:257].split(b"\0", 1)[0].decode("utf-8", "replace")))
        offset += 512 + (int(size, 8) + 511) // 512 * 512
    return records


def tar_read(ctx, name, data, links=()):
    """The members of the tar DATA, its raw records walked first
    (tar_records); a link other than LINKS ((path, target) pairs), a hard
    link, a device or fifo, and the names name_fault refuses, are faults of
    NAME and left out."""
    members, seen, total = [], set(), 0
    records = tar_records(data)
    try:
        with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as t:
            for m in t.getmembers():
                if name_fault(ctx, name, m.name, seen):
                    continue
                path = m.name.rstrip("/") or "."
                if m.issym():
                    if (path, m.linkname) not in links:
                        ctx.fault(name, "holds no link but those promised", f"{path} -> {m.linkname}")
                        continue
                    kind, content = "l", b""
                elif m.islnk():
                    ctx.fault(name, "holds no hard link", f"{path} -> {m.linkname}")
                    continue
                elif m.isdir():
                    kind, content = "d", b""
                elif m.isfile():
                    total += m.size
                    if total > LIMIT:
                        raise Broken(f"its members hold more than {LIMIT >> 20} MiB")
                    kind, content = "f", t.extractfile(m).read()
                else:
                    ctx.fault(name, "holds no device, fifo or other special file", path)
                    continue
                members.append(Member(kind, m.mode & 0o7777, path, content, m.linkname, m.uid, m.gid,
                                      m.uname or "root", m.gname or "root", m.mtime))
            end = t.offset
            read = [(m.name, m.linkname) for m in t.getmembers()]
    except (tarfile.TarError, EOFError, OSError) as e:
        raise Broken(f"not a readable tar: {e}") from None
    # Python's reading of each name is the records' own (but a folder's
    # "/", which it drops).
    if read != [(n.rstrip("/"), link) for n, link in records]:
        raise Broken("Python's tarfile reads other names than its records hold")
    # After the last member, the end blocks alone: a reader that reads
    # past them (tar -i) would find more.
    if data[end:].strip(b"\0"):
        raise Broken(f"it holds {len(data) - end} bytes after its last member that are not end blocks")
    return members


# A member's header as libarchive read it. libarchive-c before 3 hands out
# one entry that each next header overwrites: its fields are copied as they
# are read.
Entry = collections.namedtuple("Entry", "pathname linkpath isdir isreg issym islnk perm uid gid mtime")


def entries(data, fmt):
    """The members of the archive DATA, of libarchive's format FMT (ar,
    cpio), read in memory: (Entry, content) pairs, each member's content
    at most LIMIT bytes and all of them together too; a cut or broken
    archive is Broken with libarchive's words."""
    import libarchive
    members, total = [], 0
    try:
        with libarchive.memory_reader(data, format_name=fmt, filter_name="none") as archive:
            for entry in archive:
                if entry.size is not None:
                    total += entry.size
                if total > LIMIT:
                    raise Broken(f"its members hold more than {LIMIT >> 20} MiB")
                header = Entry(entry.pathname, entry.linkpath, entry.isdir, entry.isreg, entry.issym,
                               entry.islnk, entry.mode & 0o7777, entry.uid, entry.gid, entry.mtime)
                content = b"".join(entry.get_blocks())
                if len(content) > LIMIT:
                    raise Broken(f"{printable(header.pathname)} holds more than {LIMIT >> 20} MiB")
                members.append((header, content))
    except libarchive.ArchiveError as e:
        raise Broken(f"not a readable {fmt} archive: {printable(e.msg or 'cut short or corrupt')}") from None
    return members


def cpio_read(ctx, name, data):
    """The members of a cpio archive (as rpm writes a payload), as
    tar_read gives them; links are never promised."""
    members, seen = [], set()
    for entry, content in entries(data, "cpio"):
        path = entry.pathname
        if name_fault(ctx, name, path, seen):
            continue
        path = path[2:] if path.startswith("./") else path
        if entry.issym:
            ctx.fault(name, "holds no link", f"{path} -> {entry.linkpath}")
        elif entry.islnk:
            ctx.fault(name, "holds no hard link", f"{path} -> {entry.linkpath}")
        elif entry.isdir or entry.isreg:
            members.append(Member("d" if entry.isdir else "f", entry.perm, path, content, "",
                                  entry.uid, entry.gid, "", "", entry.mtime))
        else:
            ctx.fault(name, "holds no device, fifo or other special file", path)
    return members


def ar_read(ctx, name, data):
    """The parts of a .deb (an ar archive): {name: bytes}, in order."""
    parts, read = {}, 8
    for entry, content in entries(data, "ar"):
        part = entry.pathname
        if part in parts:
            ctx.fault(name, "has each of its parts once", f"{printable(part)} twice")
        parts[part] = content
        read += 60 + len(content) + (len(content) & 1)
    # libarchive passes over what dpkg refuses (a size that is no number,
    # bytes after the last part that are no header): each byte of the
    # file is a part's header, content or padding, or it is not what dpkg
    # would read.
    if read != len(data):
        raise Broken(f"its ar parts account for {read} of its {len(data)} bytes")
    return parts


def control_fields(text, what):
    """The paragraphs of the control file TEXT, each a list of (field,
    value) pairs in order, a value's continuation lines kept with their
    newlines; a line that is no field, or a field given twice in a
    paragraph, which dpkg and apt refuse, is Broken, naming WHAT."""
    from debian._deb822_repro import SyntaxOrParseError, parse_deb822_file
    try:
        # Neither kind of fault is accepted unless asked for.
        parsed = parse_deb822_file(text.splitlines(keepends=True))
        return [[(key, paragraph[key]) for key in paragraph] for paragraph in parsed]
    except (SyntaxOrParseError, ValueError) as e:
        raise Broken(f"its {what} is no control file: {printable(e)}") from None


def zip_read(ctx, name, path):
    """The members of a zip: (ZipInfo, bytes); links and the names
    name_fault refuses are faults of NAME and left out."""
    members, seen, total = [], set(), 0
    try:
        with zipfile.ZipFile(path) as z:
            # Python's zipfile finds its members past bytes before them (a
            # program, another archive), which other readers read: the
            # members begin at byte 0 and follow one another, as the
            # central directory places them, up to it.
            with open(path, "rb") as f:
                raw = f.read()
            infos = z.infolist()
            at = 0
            for info in sorted(infos, key=lambda i: i.header_offset):
                local = raw[info.header_offset:info.header_offset + 30]
                if info.header_offset != at or local[:4] != b"PK\x03\x04":
                    raise Broken(f"its members do not follow one another from byte 0: {printable(info.filename)} "
                                 f"is at byte {info.header_offset}, not {at}")
                at += 30 + int.from_bytes(local[26:28], "little") + int.from_bytes(local[28:30], "little") + \
                    info.compress_size + (16 if info.flag_bits & 0x8 else 0)
            if at != z.start_dir:
                raise Broken(f"it holds {z.start_dir - at} bytes between its members and its central directory")
            for info in infos:
                if name_fault(ctx, name, info.filename, seen):
                    continue
                total += info.file_size
                if total > LIMIT:
                    raise Broken(f"its members hold more than {LIMIT >> 20} MiB")
                kind = (info.external_attr >> 16) & 0o170000
                if kind not in (0, 0o100000):
                    ctx.fault(name, "holds files alone", f"{info.filename} is of type {kind:o}")
                    continue
                if info.file_size > LIMIT:
                    raise Broken(f"{info.filename} decompresses past {LIMIT >> 20} MiB")
                members.append((info, z.read(info)))
    except (zipfile.BadZipFile, zlib.error, EOFError, OSError, NotImplementedError) as e:
        raise Broken(f"not a readable zip: {e}") from None
    return members


def exactly(ctx, name, holds, got, want):
    """GOT and WANT, sets of (kind, mode, path), are the same."""
    if got != want:
        extra = sorted(f"{k} {m:o} {p}" for k, m, p in got - want)
        missing = sorted(f"{k} {m:o} {p}" for k, m, p in want - got)
        ctx.fault(name, holds, f"extra {extra}, missing {missing}")


def zip_time(epoch):
    """A zip member's time for EPOCH: UTC, to the even second below."""
    return time.gmtime(epoch - epoch % 2)[:6]


def zip_as_promised(ctx, name, members, epoch, expected):
    got = {("f", (i.external_attr >> 16) & 0o7777, i.filename) for i, _ in members}
    exactly(ctx, name, "holds exactly its promised members", got, {("f", m, p) for p, m in expected})
    for i, _ in members:
        if epoch is not None and i.date_time != zip_time(epoch):
            ctx.fault(name, f"every member's time is the commit's ({epoch})", f"{i.filename} has {i.date_time}")
    return {i.filename: data for i, data in members}
