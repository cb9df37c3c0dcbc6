#!/usr/bin/env bash
# The release check's readers of a package's parts (release/common/
# reading.py) read each as hostile input, as dpkg and rpm would: an ar cut
# short, or with bytes that no part accounts for, or a part given twice; a
# cpio payload with a link, a hard link, a device, a name that climbs out,
# or cut short; a control record with a field twice or a line that is no
# field. Each is refused or named as a fault, in the reader's words below,
# never with a traceback; the plain files are read whole.
#   package-reader.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
needs python3
cases() {
  python3 - "$here/../../release" <<'EOF'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
from common import readers
try:
    readers.load(*readers.PACKAGES)
except readers.NoReaders as e:
    print(f"SKIP: {e}")
    sys.exit(77)
from common.context import Broken, CheckContext
from common.reading import ar_read, control_fields, cpio_read


def newc(path, mode, data=b"", ino=1, nlinks=1, rdev=0):
    """One cpio member in rpm's format (SVR4 newc)."""
    name = path.encode() + b"\0"
    fields = (ino, mode, 0, 0, nlinks, 1700000000, len(data), 0, 0, 0, rdev, len(name), 0)
    out = b"070701" + b"".join(b"%08x" % v for v in fields) + name
    out += b"\0" * (-len(out) % 4) + data
    return out + b"\0" * (-len(out) % 4)


def cpio(*members):
    return b"".join(members) + newc("TRAILER!!!", 0)


def ar(*parts):
    out = b"!<arch>\n"
    for part, data in parts:
        out += f"{part:<16}{0:<12}0     0     100644  {len(data):<10}`\n".encode() + data
        out += b"\n" if len(data) & 1 else b""
    return out


deb = ar(("debian-binary", b"2.0\n"), ("control.tar.xz", b"abc"), ("data.tar.xz", b"defg"))
record = "Package: device-survey\nDescription: the summary\n a line\n .\n another\n"
# name, reader, input, what the reader gives: its result, or "Broken: why",
# then each fault named.
cases = [
    ("ar as dpkg writes it", ar_read, deb,
     "{'debian-binary': b'2.0\\n', 'control.tar.xz': b'abc', 'data.tar.xz': b'defg'}"),
    ("ar cut short in a part", ar_read, deb[:134], "Broken: not a readable ar archive: Truncated ar archive"),
    ("ar cut short in a header", ar_read, deb[:100], "Broken: its ar parts account for 72 of its 100 bytes"),
    ("ar size no number", ar_read, ar(("debian-binary", b"2.0\n")).replace(b"4         `", b"x         `"),
     "Broken: its ar parts account for 68 of its 72 bytes"),
    ("ar bytes after its parts", ar_read, deb + b"more", "Broken: its ar parts account for 200 of its 204 bytes"),
    ("ar no archive", ar_read, b"debian-binary 2.0\n" * 8, "Broken: not a readable ar archive: Unrecognized archive format"),
    ("ar part twice", ar_read, ar(("debian-binary", b"2.0\n"), ("data.tar.xz", b"a"), ("data.tar.xz", b"b")),
     "{'debian-binary': b'2.0\\n', 'data.tar.xz': b'b'}\n"
     "f: has each of its parts once: data.tar.xz twice"),
    ("cpio as rpm writes it", cpio_read, cpio(newc("./usr", 0o40755), newc("./usr/bin", 0o100755, b"ELF", ino=2)),
     "[('d', '0o755', 'usr', b'', 1700000000), ('f', '0o755', 'usr/bin', b'ELF', 1700000000)]"),
    ("cpio link", cpio_read, cpio(newc("./usr/x", 0o120777, b"/etc/passwd")),
     "[]\nf: holds no link: usr/x -> /etc/passwd"),
    ("cpio hard link", cpio_read, cpio(newc("./usr/a", 0o100644, ino=5, nlinks=2),
                                       newc("./usr/b", 0o100644, b"hi", ino=5, nlinks=2)),
     "[('f', '0o644', 'usr/a', b'', 1700000000)]\nf: holds no hard link: usr/b -> ./usr/a"),
    ("cpio device", cpio_read, cpio(newc("./usr/tty", 0o20644, rdev=5)),
     "[]\nf: holds no device, fifo or other special file: usr/tty"),
    ("cpio climbs out", cpio_read, cpio(newc("../etc/sudoers", 0o100644, b"x")),
     "[]\nf: every member is a plain name under its own folder, given once: ../etc/sudoers is a name with .."),
    ("cpio cut short", cpio_read, cpio(newc("./usr/a", 0o100644, b"x" * 500))[:200],
     "Broken: not a readable cpio archive: cut short or corrupt"),
    ("control as dpkg writes it", control_fields, record,
     "[[('Package', 'device-survey'), ('Description', 'the summary\\n a line\\n .\\n another')]]"),
    ("control field twice", control_fields, record + "Package: evil\n",
     "Broken: its record is no control file: Duplicate field \"Package\" in paragraph number 0"),
    ("control no field", control_fields, "Package: device-survey\nDepends libc6\n",
     # python-debian's own words, which differ between its releases, follow.
     "Broken: its record is no control file: Syntax or Parse error on ..."),
]
wrong = 0
for name, reader, data, want in cases:
    ctx = CheckContext()
    try:
        if reader is control_fields:
            got = repr(reader(data, "record"))
        else:
            got = reader(ctx, "f", data)
            got = repr([(m.kind, oct(m.mode), m.path, m.data, m.mtime) for m in got]
                       if reader is cpio_read else got)
    except Broken as e:
        got = f"Broken: {e}"
    got = "\n".join([got] + [line for _, line in ctx.faults])
    if got != want and not (want.endswith("...") and got.startswith(want[:-3])):
        wrong += 1
        print(f"{name}: gives\n  {got}\nnot\n  {want}")
print(f"{len(cases) - wrong} of {len(cases)} cases as written")
sys.exit(1 if wrong else 0)
EOF
}
status=0
out=$(cases 2>&1) || status=$?
[ "$status" -ne 77 ] || skip "${out#SKIP: }"
case "$out" in *Traceback*) fail "a reader's own traceback: $out" ;; esac
[ "$status" -eq 0 ] || fail "$out"
echo "package readers: $out"
