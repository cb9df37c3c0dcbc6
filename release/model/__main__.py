"""The release model's facts, for shell scripts (python3 release/model ...):

    promise PATH [NAME=VALUE...]   one promise of release/promises.json
    version                        the release's version
    targets [FIELD...]             one line a release target: its FIELDs
                                   (default name), space-separated
    target NAME FIELD              a field of the target NAME (release-x86_64,
                                   a Linux architecture: x86_64, or native:
                                   the Linux target this machine runs)
    files NAME                     the target's files: FORMAT FILE a line
    member NAME                    the path of a Linux tarball's file NAME
                                   (device-survey, copyright, ...) under its
                                   top folder
    runtime-tree TREE FIELD        a field of a runtime tree (roles: one
                                   line each)
    buildinfo FILE FIELD           a field of a .buildinfo (commit, epoch,
                                   version, inputs: one line each, rebuild:
                                   true or false)
    write-buildinfo FILE --commit C --tree T --epoch S --zig V --cxx PATH
                    [--skipped LINE]... [--rebuild] RECORD...

A target's FIELD is one of its own (name, arch, windows, baseline, tree,
runtime, runtime_role, formats, build) or a name of its architecture in
a format (deb, rpm, oci, triplet, ...: promises.json's architectures).

A PATH is keys and list indexes joined by dots (file_names.TGZ,
wheel.linux_platforms.0); "*" stands for every value of an object or a
list, "?" for every key of an object. A text is printed with each {NAME}
filled in from the NAME=VALUE given; a list prints one line an item. A
fact that cannot be read, a path that leads nowhere or a {NAME} left
unfilled is an error (status 2), so that a script never goes on with an
empty value."""
import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import model  # noqa: E402 - found on the path just set
from model import buildinfo  # noqa: E402


def walk(value, keys):
    if not keys:
        yield value
        return
    key, rest = keys[0], keys[1:]
    if key == "?" and isinstance(value, dict):
        for k in value:
            yield from walk(k, rest)
    elif key == "*":
        for v in value.values() if isinstance(value, dict) else value:
            yield from walk(v, rest)
    elif isinstance(value, dict) and key in value:
        yield from walk(value[key], rest)
    elif isinstance(value, list) and key.isdigit() and int(key) < len(value):
        yield from walk(value[int(key)], rest)
    else:
        raise KeyError(key)


def texts(found, what):
    lines = []
    for value in found:
        for item in value if isinstance(value, list) else [value]:
            if isinstance(item, bool) or not isinstance(item, (str, int)):
                raise KeyError(f"{what} is not text")
            lines.append(str(item))
    return lines


def promise(args):
    if not args:
        raise model.ModelError("usage: promise PATH [NAME=VALUE...]")
    fields = dict(arg.split("=", 1) for arg in args[1:])
    try:
        return [line.format(**fields) for line in texts(walk(model.PROMISES, args[0].split(".")), args[0])]
    except (KeyError, IndexError, ValueError) as e:
        raise model.ModelError(f"no promise {args[0]} with {sorted(fields)}: {e}") from None


def field(record, name, what):
    if name not in record:
        raise model.ModelError(f"{what} has no field {name} (one of {', '.join(record)})")
    value = record[name]
    return [";".join(value) if isinstance(value, list) else str(value).lower() if isinstance(value, bool) else str(value)]


def target_field(t, name):
    """A target's own field, or its architecture's name in a format."""
    return field(dict(model.names(t), **t), name, t["name"])


def buildinfo_field(args):
    if len(args) != 2:
        raise model.ModelError("usage: buildinfo FILE FIELD")
    info = buildinfo.read(args[0])
    value = {"commit": lambda: info.commit, "epoch": lambda: info.epoch, "version": lambda: info.first("Version"),
             "inputs": lambda: [" ".join(i) for i in info.inputs] or None,
             "rebuild": lambda: "true" if info.rebuild else "false"}.get(args[1])
    if value is None:
        raise model.ModelError(f"no .buildinfo field {args[1]} (commit, epoch, version, inputs, rebuild)")
    found = value()
    if found is None:
        raise model.ModelError(f"{args[0]} gives no {args[1]}")
    return found if isinstance(found, list) else [str(found)]


def write_buildinfo(args):
    parser = argparse.ArgumentParser(prog="model write-buildinfo")
    parser.add_argument("file")
    parser.add_argument("records", nargs="*")
    for option in ("--commit", "--tree", "--epoch", "--zig", "--cxx"):
        parser.add_argument(option, required=True)
    parser.add_argument("--skipped", action="append", default=[])
    parser.add_argument("--rebuild", action="store_true")
    a = parser.parse_intermixed_args(args)
    try:
        toolchain = buildinfo.toolchain(a.zig, a.cxx)
    except ValueError as e:
        raise model.ModelError(str(e)) from None
    buildinfo.write(a.file, model.version(), a.commit, a.tree, a.epoch, toolchain, a.records, a.skipped, a.rebuild)
    return []


def main():
    commands = {
        "promise": promise,
        "version": lambda a: [model.version()],
        "targets": lambda a: [" ".join(target_field(t, f)[0] for f in a or ["name"]) for t in model.targets()],
        "target": lambda a: target_field(model.target(a[0]), a[1]) if len(a) == 2 else
        sys.exit("usage: target NAME FIELD"),
        "files": lambda a: [f"{fmt} {name}" for fmt, name in model.expected_files(model.version(), model.target(a[0])).items()]
        if len(a) == 1 else sys.exit("usage: files NAME"),
        "member": lambda a: [model.member(a[0])] if len(a) == 1 else sys.exit("usage: member NAME"),
        "runtime-tree": lambda a: (lambda v: v if isinstance(v, list) else [str(v)])(model.runtime_tree(a[0])[a[1]])
        if len(a) == 2 and a[1] in ("release", "roles", "in_files", "os") else sys.exit("usage: runtime-tree TREE FIELD"),
        "buildinfo": buildinfo_field,
        "write-buildinfo": write_buildinfo,
    }
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    try:
        lines = commands[sys.argv[1]](sys.argv[2:])
    except (model.ModelError, OSError) as e:
        print(f"model: {sys.argv[1]}: {e}", file=sys.stderr)
        sys.exit(2)
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
