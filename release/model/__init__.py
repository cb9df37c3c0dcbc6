"""The release as data, read once for every maker and check of it:

- the promises (release/promises.json): what each file holds, its name,
  the architectures and their names in each format, the runtime trees;
- the targets, from the release-* configure presets of CMakePresets.json
  (name, architecture, glibc baseline, runtime tree, formats, build
  folder);
- the version, from CMakeLists.txt's project() alone;
- the .buildinfo (model.buildinfo: its one writer and reader).

Makers and checks read these facts here and nowhere else; shell scripts
ask `python3 release/model ...` (release/model/__main__.py). A fact that
cannot be read is a ModelError, never an empty value."""
import calendar
import json
import os
import platform
import re
import time

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class ModelError(Exception):
    """The checkout does not say what the release needs to know."""


def _read_json(*parts):
    path = os.path.join(REPO, *parts)
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as e:
        raise ModelError(f"cannot read {os.path.join(*parts)}: {e}") from None


PROMISES = _read_json("release", "promises.json")
# Each release architecture (x86_64, aarch64) and its names in each format
# (deb, rpm, oci, elf machine, triplet, loader).
ARCH = PROMISES["architectures"]
# The program's name, and its packages'.
PACKAGE = PROMISES["package"]
# The public half of the key that signed a release, beside its files.
KEY_FILE = PROMISES["file_names"]["key"]


def version():
    """The release's version: CMakeLists.txt's project(device-survey VERSION X.Y.Z)."""
    try:
        with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
            m = re.search(r"^project\(device-survey VERSION ([0-9]+\.[0-9]+\.[0-9]+)[ )]", f.read(), re.M)
    except OSError as e:
        raise ModelError(f"cannot read CMakeLists.txt: {e}") from None
    if not m:
        raise ModelError("CMakeLists.txt has no project(device-survey VERSION X.Y.Z ...)")
    return m.group(1)


def runtime_tree(tree):
    """A runtime tree tools/runtime-tree.sh assembles: its CUDA release
    (release), the inputs it is made of (roles, tools/inputs.lock's), the
    one a release's files carry (in_files), its platform (os)."""
    trees = PROMISES["runtime_trees"]
    if tree not in trees:
        raise ModelError(f"no runtime tree {tree} (one of {', '.join(trees)})")
    return trees[tree]


class Target(dict):
    """A release target, as its configure preset makes it, read by key:
    name, arch, windows, baseline (the newest glibc its programs may need;
    "" for Windows), tree, runtime (its CUDA release), runtime_role (the
    input its files carry), formats, build (its build folder, relative to
    the checkout)."""


def _presets():
    presets = _read_json("CMakePresets.json")
    try:
        return {p["name"]: p for p in presets["configurePresets"]}
    except (KeyError, TypeError) as e:
        raise ModelError(f"CMakePresets.json has no configure presets: {e}") from None


def targets():
    """Every release target, in the presets' order."""
    presets = _presets()

    def parents(name):
        inherits = presets[name].get("inherits", [])
        return [inherits] if isinstance(inherits, str) else inherits

    def variables(name):
        """The preset's cache variables, its parents' first; null unsets one."""
        merged = {}
        for parent in parents(name):
            merged.update(variables(parent))
        merged.update(presets[name].get("cacheVariables", {}))
        return {k: v for k, v in merged.items() if v is not None}

    def field(name, key):
        """KEY of the preset, or of its first parent that has it."""
        if key in presets[name]:
            return presets[name][key]
        return next((f for f in (field(p, key) for p in parents(name)) if f is not None), None)

    found = []
    for name, preset in presets.items():
        if not name.startswith("release-") or preset.get("hidden"):
            continue
        v = variables(name)
        toolchain = os.path.basename(field(name, "toolchainFile") or "")
        # The toolchain file names the target's triplet: ARCH-linux-gnu or
        # ARCH-windows-gnu.
        m = re.fullmatch(r"([a-z0-9_]+)-(linux|windows)-gnu\.cmake", toolchain)
        if not m or m.group(1) not in ARCH:
            raise ModelError(f"the preset {name} has no release toolchain file of a known architecture: '{toolchain}'")
        tree = runtime_tree(v.get("DEVICE_SURVEY_RUNTIME_TREE", ""))
        binary = field(name, "binaryDir") or "${sourceDir}/build/${presetName}"
        binary = binary.replace("${sourceDir}/", "").replace("${presetName}", name)
        found.append(Target(name=name, arch=m.group(1), windows=m.group(2) == "windows",
                            baseline=v.get("DEVICE_SURVEY_GLIBC_BASELINE", ""),
                            tree=v["DEVICE_SURVEY_RUNTIME_TREE"], runtime=tree["release"],
                            runtime_role=tree["in_files"], formats=v["DEVICE_SURVEY_RELEASE_FORMATS"].split(";"),
                            build=binary))
    if not found:
        raise ModelError("CMakePresets.json has no release-* configure preset")
    return found


def linux_targets():
    """The release targets whose programs run on Linux, in the targets' order."""
    return [t for t in targets() if not t["windows"]]


def target(name):
    """The release target NAME (release-x86_64), of the Linux architecture
    NAME (x86_64), or native: the Linux target this machine runs."""
    if name == "native":
        return native()
    for t in targets():
        if name in (t["name"], t["arch"] if not t["windows"] else None):
            return t
    raise ModelError(f"no release target {name}")


def native():
    """The Linux target whose programs this machine runs."""
    for t in linux_targets():
        if t["arch"] == platform.machine():
            return t
    raise ModelError(f"no Linux release target runs on this machine ({platform.machine()})")


def names(t):
    """A target's architecture as each format names it (deb, rpm, oci, elf,
    triplet, rpm_isa, ldconfig, loader, loader_link)."""
    return ARCH[t["arch"]]


def _platforms(t):
    """The platform tags a target's wheel matches, in the rule's order: the
    baseline's manylinux tag, then the baseline's other names."""
    rule = PROMISES["wheel"]
    if t["windows"]:
        return list(rule["windows_platforms"])
    major, minor = t["baseline"].split(".")
    names = rule["linux_platforms"] + rule["linux_platforms_of_glibc"].get(t["baseline"], [])
    return [n.format(glibc_major=major, glibc_minor=minor, arch=t["arch"]) for n in names]


def wheel_platforms(t):
    """The platform tags of a target's wheel, sorted as its name has them."""
    return sorted(_platforms(t))


def wheel_tags(t):
    """The wheel's tags (py3-none-PLATFORM), as its WHEEL file lists them."""
    return [f"{PROMISES['wheel']['tag']}-{p}" for p in _platforms(t)]


def file_name(fmt, ver, t):
    """The name of a target's file of the format FMT, as promised: its
    template filled in from the version, the RPM release, the target's
    architecture and each of its names in the formats, and a wheel's
    platform tags."""
    a = t["arch"]
    values = dict(ARCH[a], version=ver, arch=a, rpm_release=PROMISES["rpm"]["release"])
    if fmt == "WHL":
        values["platforms"] = ".".join(wheel_platforms(t))
    return PROMISES["file_names"][fmt].format(**values)


def expected_files(ver, t):
    """{format: file name} of the files a target's build makes, as promised."""
    return {fmt: file_name(fmt, ver, t) for fmt in t["formats"]}


def release_file(what, ver):
    """The name of one of the release's own files (image, easyconfig,
    sbom, buildinfo)."""
    return PROMISES["file_names"][what].format(version=ver)


def members_of(kind, **fields):
    """A member list of the promises, as (type, mode, path), each {NAME}
    of a path filled in from FIELDS."""
    return [(k, int(mode, 8), path.format(**fields)) for k, mode, path in PROMISES["members"][kind]]


def member(name):
    """The path, under a Linux tarball's top folder, of its one file named
    NAME: the program (the package's name), its man page (that name and
    .1.gz), copyright, changelog.gz. members.linux says where each lies;
    the other formats take their files from the tarball by it."""
    paths = [path for kind, _, path in PROMISES["members"]["linux"] if kind == "f" and path.rsplit("/", 1)[-1] == name]
    if len(paths) != 1:
        raise ModelError(f"the promises' members.linux name {len(paths)} files {name}, not one")
    return paths[0]


def easyconfig_parameters():
    """The easyconfig's fixed parameters, the promises' easyconfig, each
    {NAME} filled in: package, and program, man_page and docs (a tarball's
    paths to them, as member() finds them)."""
    fields = dict(package=PACKAGE, program=member(PACKAGE), man_page=member(PACKAGE + ".1.gz"),
                  docs=os.path.dirname(member("copyright")))

    def filled(value):
        if isinstance(value, str):
            return value.format(**fields)
        if isinstance(value, list):
            return [filled(v) for v in value]
        if isinstance(value, dict):
            return {k: filled(v) for k, v in value.items()}
        return value
    return filled(PROMISES["easyconfig"])


def lines_file(key):
    """An image's user or group file (image.passwd, image.group): its
    lines, each ended by a newline."""
    return "".join(line + "\n" for line in PROMISES["image"][key]).encode()


# The time a file carries as text (the image's creation, the SBOM's), UTC:
# written by iso_time, read by epoch_of.
ISO_TIME = "%Y-%m-%dT%H:%M:%SZ"


def iso_time(epoch):
    return time.strftime(ISO_TIME, time.gmtime(epoch))


def epoch_of(text):
    """The epoch of an iso_time text: timegm, not mktime, which would take
    the local zone's daylight saving."""
    return calendar.timegm(time.strptime(text, ISO_TIME))


def debian_pool(source):
    """The folder of Debian's pool that holds SOURCE: its first letter, or
    four for lib*."""
    return source[:4] if source.startswith("lib") else source[0]


def description():
    """doc/description: its summary line, and its text."""
    with open(os.path.join(REPO, "doc", "description"), encoding="utf-8") as f:
        lines = f.read().rstrip("\n").split("\n")
    return lines[0], "\n".join(lines[1:])


def man_page():
    with open(os.path.join(REPO, "doc", "device-survey.1"), "rb") as f:
        return f.read()
