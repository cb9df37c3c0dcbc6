"""What one run of the release check shares: the faults found, the
payloads that must be the same bytes in every file that carries them, and
the facts of the files under check. Every format's check is given one:

    check(file, target, ctx)

and every maker a MakeContext, the facts of what it makes:

    make(target, ctx)

FILE is a name in ctx.dist; TARGET the release target the file is of
(model.Target), or None for a file of the whole release; ctx.format the
format it is checked as (a key of common.registry.formats()), ctx.work a
folder of this file's own. Faults go to ctx.fault; nothing is kept in a
module."""
import copy
import os
import sys


class Broken(Exception):
    """A file, or a part of one, that cannot be read as its format."""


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


def last_error_line(err, otherwise):
    """The last line a tool wrote on standard error, without its indent
    (dpkg indents the line that says why), or OTHERWISE."""
    lines = err.decode(errors="replace").strip().splitlines()
    return lines[-1].strip() if lines else otherwise


def file_of_fault(name):
    """The release file a fault names: "FILE (ARCH)" and "FOLDER/FILE"
    are FILE's and FOLDER's."""
    return name.split(" (", 1)[0].split("/", 1)[0]


def cannot_run(why):
    print(f"check-release: cannot check: {printable(why)}", file=sys.stderr)
    sys.exit(2)


class CheckContext:
    """One run's faults and payloads, and the facts of the files: dist (the
    folder of the check's own copy), files (its file names), version,
    epoch (the commit's time, or None: member times not checked), release
    (what the files agree on), targets and linux (the release's targets,
    its Linux ones), formats ({file: format} of every file checked, a
    misnamed one as the format it was taken for), keys and signed (the
    signatures' key, whether the release is signed)."""
    def __init__(self, **facts):
        self.faults = []
        # (scope, what) -> [(file, bytes)]: what each file carries that
        # must be the same bytes in all of them.
        self.payloads = {}
        # What a program's check found, by its bytes and target: a
        # target's files carry one program, read once.
        self.programs = {}
        self.dist = self.version = self.epoch = self.release = self.keys = None
        self.files, self.targets, self.linux, self.signed = [], [], [], False
        self.formats = {}
        self.format = self.work = None
        self.__dict__.update(facts)

    def fault(self, name, promise, found):
        self.faults.append((name, f"{name}: {promise}: {found}"))

    def must_agree(self, scope, what, name, data):
        self.payloads.setdefault((scope, what), []).append((name, data))

    def path(self, name):
        return os.path.join(self.dist, name)

    def of_file(self, fmt, work):
        """This context for one file: checked as FMT, with WORK its folder;
        the faults and payloads are the run's."""
        view = copy.copy(self)
        view.format, view.work = fmt, work
        return view


class MakeError(Exception):
    """A maker cannot make its files: why."""


class MakeContext:
    """What a maker is given: out (the folder it writes its files into,
    where it finds the release's other files), files (the files it
    rewrites), version, epoch (the files' time: SOURCE_DATE_EPOCH, or now),
    commit, homepage, maintainer, licence (an SPDX expression), and inputs
    ({name: path}: the files it makes its own from)."""
    def __init__(self, out, files=(), version=None, epoch=None, commit="", homepage="", maintainer="",
                 licence="", inputs=None):
        self.out, self.files, self.version, self.epoch = out, list(files), version, epoch
        self.commit, self.homepage, self.maintainer, self.licence = commit, homepage, maintainer, licence
        self.inputs = dict(inputs or {})

    def input(self, name):
        """The input NAME, which the maker cannot do without."""
        if name not in self.inputs:
            raise MakeError(f"needs the input {name} (--input {name}=PATH)")
        return self.inputs[name]
