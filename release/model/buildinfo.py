"""The .buildinfo: what a release was made from, one text file beside its
files (file_names.buildinfo). Its one writer is write(), its one reader
read(). Its lines, in this order:

    Format: device-survey-buildinfo 1
    Source: device-survey
    Version: VERSION                   CMakeLists.txt's
    Commit: COMMIT                     40 hex digits
    Tree: clean | dirty (ALLOW_DIRTY=1)
    Source-Date-Epoch: SECONDS         the commit's time, every file's
    Toolchain: zig ZIG (clang version LLVM)
    Inputs (role, file, version, origin, sha256):
     ROLE FILE VERSION ORIGIN SHA256   every input, sorted, once each
    Host-Tools:
     TOOL: FIRST LINE OF ITS --version (or "not installed")
    Skipped-Checks:
     none | one line a check that did not run
    Rebuild: WHY                       a rebuild's alone, its last line

A field line is "Name: value"; a section's lines begin with one space."""
import platform
import re
import subprocess

import model

FORMAT = "device-survey-buildinfo 1"
SOURCE = model.PACKAGE
INPUTS = "Inputs (role, file, version, origin, sha256)"
REBUILD = ("for comparison with a release of this commit, not a release: no suite or check of the files ran "
           "but release/check-release.py")
# The host's tools that shaped the files, and how each tells its version:
# the strip of each foreign Linux target is its triplet's.
def host_tools():
    return [(tool, [tool, "--version"]) for tool in
            ["cmake", "strip"] + [model.names(t)["triplet"] + "-strip" for t in model.linux_targets()
                                  if t["arch"] != platform.machine()]
            + ["dpkg-deb", "rpmbuild", "python3"]]


def first_line(command):
    """The first line COMMAND prints, on either stream, or "not installed"."""
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except FileNotFoundError:
        return "not installed"
    return done.stdout.decode("utf-8", "replace").split("\n", 1)[0]


def record_lines(paths):
    """The lines of tools/fetch.sh's records PATHS, sorted, each once."""
    lines = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        lines.update(text.split("\n")[:-1] if text.endswith("\n") else text.split("\n") if text else [])
    return sorted(lines)


def toolchain(zig_version, cxx):
    """The Toolchain field: zig's release and the clang its c++ (CXX) reports."""
    m = re.search(r"clang version [0-9.]*", first_line([cxx, "--version"]))
    if not m:
        raise ValueError(f"{cxx} does not name its clang version")
    return f"zig {zig_version} ({m.group(0)})"


def write(path, version, commit, tree, epoch, toolchain_field, records, skipped, rebuild=False):
    lines = [f"Format: {FORMAT}", f"Source: {SOURCE}", f"Version: {version}", f"Commit: {commit}",
             f"Tree: {tree}", f"Source-Date-Epoch: {epoch}", f"Toolchain: {toolchain_field}", f"{INPUTS}:"]
    lines += [" " + line for line in record_lines(records)]
    lines.append("Host-Tools:")
    lines += [f" {name}: {first_line(command)}" for name, command in host_tools()]
    lines.append("Skipped-Checks:")
    lines += [" " + line for line in skipped] or [" none"]
    if rebuild:
        lines.append(f"Rebuild: {REBUILD}")
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))


class BuildInfo:
    """A .buildinfo as read, whatever it holds: fields (name -> every value
    given, in order) and sections (heading -> its lines, the space taken
    off). Nothing in it is trusted: a field given twice, or not at all, is
    for the caller to judge."""
    def __init__(self, text):
        self.fields, self.sections = {}, {}
        section = None
        for line in text.split("\n"):
            if line.startswith(" ") and section is not None:
                self.sections[section].append(line[1:])
                continue
            section = None
            m = re.fullmatch(r"([A-Za-z-]+(?: \([^)]*\))?):(?: (.*))?", line)
            if not m:
                continue
            if m.group(2) is None:
                section = m.group(1)
                self.sections.setdefault(section, [])
            else:
                self.fields.setdefault(m.group(1), []).append(m.group(2))

    def first(self, name):
        """The first value of the field NAME, or None."""
        return (self.fields.get(name) or [None])[0]

    @property
    def commit(self):
        value = self.first("Commit")
        return value if value and re.fullmatch(r"[0-9a-f]{40}", value) else None

    @property
    def epoch(self):
        value = self.first("Source-Date-Epoch")
        return int(value) if value and re.fullmatch(r"[0-9]+", value) else None

    @property
    def toolchain(self):
        """(zig's release, LLVM's release), or None."""
        m = re.fullmatch(r"zig (\S+) \(clang version ([0-9.]+)\)", self.first("Toolchain") or "")
        return m.groups() if m else None

    @property
    def inputs(self):
        """[(role, file, version, origin, sha256)] of the Inputs section."""
        return [tuple(line.split(" ")) for line in self.sections.get(INPUTS, [])
                if re.fullmatch(r"\S+ \S+ \S+ \S+ [0-9a-f]{64}", line)]

    @property
    def rebuild(self):
        return self.first("Rebuild") is not None


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return BuildInfo(f.read())
