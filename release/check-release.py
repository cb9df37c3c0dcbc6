#!/usr/bin/env -S python3 -I -B
"""Checks a folder of release files against what the project promises of
them, every file, exactly:

    release/check-release.py [--key KEYFILE] [--promises-of-this-checkout] DIST
    release/check-release.py --target TARGET [--baseline GLIBC] [--runtime N.M]
                             [--formats F,...] [--run [--emulator CMD]] DIR

The first form checks a release, from a checkout of the commit its files
were made from; --key KEYFILE is the project's public key, as the site
got it apart from the files. The second checks the package files one
build made: those of the release target TARGET (a release preset's name,
or a Linux architecture, for its target) as the model states it; for a
build that is not the target's own, --baseline (empty: no glibc promise),
--runtime and --formats say what it has instead, and --run also runs each
Linux program (through CMD where it is foreign). Exit status: 0 when every
promise holds, 1 when one does not (each named as "FILE: promise: what
was found"), 2 when it cannot check. What it holds each file to, and how
it reads them: release/README.md, "The check".
"""
import os
import sys

# Isolated from the caller's Python settings (PYTHONPATH, PYTHONHOME,
# PYTHONSTARTUP, the user's site): a module planted there is never
# imported. Started otherwise (python3 check-release.py), it starts itself
# again so, before it imports anything else.
if not sys.flags.isolated:
    os.execv(sys.executable, [sys.executable, "-I", "-B", os.path.abspath(__file__)] + sys.argv[1:])

import argparse  # noqa: E402 - after the isolation above
import re  # noqa: E402
import shlex
import shutil
import signal
import subprocess
import tempfile

# The check writes nothing into the checkout it runs from, and reads the
# tools it runs in one language.
sys.dont_write_bytecode = True
os.environ["LC_ALL"] = "C"
os.environ.pop("LANGUAGE", None)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import model  # noqa: E402 - found on the path just set
    from common import readers, registry  # noqa: E402
    from common.context import CheckContext, cannot_run, file_of_fault, printable  # noqa: E402
    from common.keys import Keys  # noqa: E402
    from common.reading import sha256_of, snapshot  # noqa: E402
    from model import buildinfo as buildinfo_file  # noqa: E402
except Exception as e:  # noqa: BLE001 - an ImportError, or the model unreadable (model.ModelError)
    print(f"check-release: cannot check: not run from a checkout of device-survey ({e})", file=sys.stderr)
    sys.exit(2)

PROMISES, KEY_FILE = model.PROMISES, model.KEY_FILE
# The tools the check runs: its formats' and its own (gpg, for every
# signature).
TOOLS = sorted(set(registry.tools()) | {"gpg"})


def package_of(tool):
    """The package that has TOOL, as tools/packages.list names it."""
    done = subprocess.run([os.path.join(model.REPO, "tools", "preflight.sh"), "--package", tool],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout.strip() or tool


# -- The release as a whole -------------------------------------------------

class Release:
    """What the files of a release agree on: its commit and time (the
    .buildinfo's, unless most files carry another), its inputs, its
    toolchain, and the values every file must give alike (homepage,
    maintainer)."""
    def __init__(self):
        self.commit, self.epoch, self.inputs, self.llvm, self.zig = "", None, {}, None, None
        self.values = {}

    def agree(self, what, name, value):
        self.values.setdefault(what, []).append((name, value))

    def disagreements(self, ctx):
        for what, given in self.values.items():
            counts = {}
            for _, v in given:
                counts[v] = counts.get(v, 0) + 1
            common = max(counts, key=lambda v: (counts[v], v != ""))
            if what == "homepage" and not re.fullmatch(PROMISES["url"], common):
                ctx.fault(given[0][0], "its homepage is a plain http(s) URL", common)
            for name, v in given:
                if v != common:
                    ctx.fault(name, f"its {what} is the release's, {common} (as the others give it)", v or "none")


def majority(ctx, name, promise, own, carried_by):
    """The value most files carry (OWN, NAME's, where they tie); NAME is
    blamed where it differs."""
    values = [v for v in carried_by if v is not None]
    if not values:
        return own
    common = max(set(values), key=lambda v: (values.count(v), v == own))
    if own != common and values.count(common) > (1 if own is None else 0):
        ctx.fault(name, promise, f"says {own}, the files carry {common}")
        return common
    return own


def release_facts(ctx, dist, present, ver, buildinfo, by_file):
    """The release's commit, time and inputs: the .buildinfo's, checked
    against what the files carry (BY_FILE: {file: (format, target)})."""
    release = Release()
    info = buildinfo_file.read(os.path.join(dist, buildinfo)) if buildinfo in present else buildinfo_file.BuildInfo("")
    own_epoch, own_commit = info.epoch, info.commit
    for role, _, v, _, _ in info.inputs:
        release.inputs[role] = v
    if info.toolchain:
        release.zig, release.llvm = info.toolchain
    elif buildinfo in present:
        ctx.fault(buildinfo, "names the toolchain, zig and its clang", "none")
    if buildinfo in present:
        for field, value in (("Format", buildinfo_file.FORMAT), ("Source", buildinfo_file.SOURCE), ("Version", ver)):
            if info.fields.get(field, []) != [value]:
                ctx.fault(buildinfo, f"says {field}: {value}", ", ".join(info.fields.get(field, [])) or "none")
    # The times and commit the files carry, as each format reads them.
    epochs, commits = [], []
    for file in present:
        fmt = by_file.get(file, (None,))[0]
        carries = registry.declared(fmt).get("carries") if fmt else None
        if carries is None:
            continue
        try:
            epoch, commit = carries(os.path.join(dist, file))
        except Exception:  # noqa: BLE001 - the file's own check names what is wrong with it
            epoch = commit = None
        epochs.append(epoch)
        commits.append(commit)
    if buildinfo in present:
        release.epoch = majority(ctx, buildinfo, "its Source-Date-Epoch is the time the files carry", own_epoch, epochs)
        release.commit = majority(ctx, buildinfo, "its Commit is the commit the files carry", own_commit, commits) or ""
    else:
        # No .buildinfo to blame: what most files carry.
        def common(values):
            values = [v for v in values if v is not None]
            return max(set(values), key=values.count) if values else None
        release.epoch = common(epochs)
        release.commit = common(commits) or ""
    if release.epoch is None:
        cannot_run(f"neither {buildinfo} nor the files say the commit's time")
    return release


def check_sums(ctx, dist, present, unlisted, refused=()):
    """SHA256SUMS: one line "SHA256  FILE" for each file but itself and the
    UNLISTED (its signature, the key, the folders); nothing absent or
    doubled. A REFUSED file (not read: its own fault) is not held to its
    line."""
    with open(os.path.join(dist, "SHA256SUMS"), "rb") as f:
        text = f.read().decode("utf-8", "replace")
    sums = {}
    for line in text.split("\n")[:-1] if text.endswith("\n") else text.split("\n"):
        m = re.fullmatch(r"([0-9a-f]{64})  ([A-Za-z0-9._+~-]+)", line)
        if not m:
            ctx.fault("SHA256SUMS", "has one line \"SHA256  FILE\" a file", repr(line))
        elif m.group(2) in sums:
            ctx.fault("SHA256SUMS", "names each file once", f"{m.group(2)} twice")
        else:
            sums[m.group(2)] = m.group(1)
    for file in present:
        if file == "SHA256SUMS" or file in unlisted:
            continue
        actual = sha256_of(os.path.join(dist, file))
        if file not in sums:
            ctx.fault("SHA256SUMS", "lists every file", f"not {file}")
        elif sums[file] != actual:
            ctx.fault("SHA256SUMS", f"the sha256 of {file} is the file's", f"says {sums[file]}, the file has {actual}")
    for file in sorted(set(sums) - set(present) - set(refused)):
        ctx.fault("SHA256SUMS", "lists only the release's files", file)


def check_files(ctx, by_file):
    """Each of ctx.files that BY_FILE names ({file: (format, target)}),
    checked by its format's check; then that the files that carry the
    same member carry the same bytes."""
    with tempfile.TemporaryDirectory() as work:
        for file in ctx.files:
            if file not in by_file:
                continue
            fmt, target = by_file[file]
            sub = os.path.join(work, str(len(os.listdir(work))))
            os.mkdir(sub)
            try:
                registry.check(fmt, file, target, ctx, sub)
            except SystemExit:
                raise
            except Exception as e:  # noqa: BLE001 - a file too broken to read is a fault of that file
                ctx.fault(file, "can be read as its format", f"{type(e).__name__}: {e}".replace(work, "."))
        for (scope, what), copies in sorted(ctx.payloads.items()):
            for name, data in copies[1:]:
                if data != copies[0][1]:
                    ctx.fault(name, f"its {what} is the same file as {copies[0][0]}'s", "it differs")


def checkout_commit():
    """The checkout's commit, or what it is instead: no checkout, or one
    that git refuses to read (another user's, not in safe.directory)."""
    done = subprocess.run(["git", "-C", model.REPO, "rev-parse", "--verify", "-q", "HEAD"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode == 0:
        return done.stdout.strip()
    if "dubious ownership" in done.stderr:
        return f"a checkout git refuses to read, as another user's ({model.REPO}; git's safe.directory)"
    return "no git checkout"


def check_release(ctx, given, keyfile, any_commit):
    """GIVEN's files, read once into a folder of the check's own and
    checked there."""
    with tempfile.TemporaryDirectory() as outer:
        dist = os.path.join(outer, "files")
        os.mkdir(dist, 0o700)
        copied, refused = snapshot(ctx, given, dist, folders=registry.folders())
        return check_release_files(ctx, dist, [p for p in copied if "/" not in p], [p for p in refused if "/" not in p],
                                   keyfile, any_commit)


def check_release_files(ctx, dist, present, refused, keyfile, any_commit):
    ver, all_targets, linux = model.version(), model.targets(), model.linux_targets()
    present = sorted(present)
    buildinfo = model.release_file("buildinfo", ver)
    # Every format's files, of each target that lists it or of the release.
    by_file = registry.release_files(ver, all_targets)
    expected = set(by_file) | {buildinfo, "SHA256SUMS"}
    # Signatures are beside the files SHA256SUMS lists.
    optional = {"SHA256SUMS.asc", KEY_FILE}
    unlisted = {file for file, (fmt, _) in by_file.items() if not registry.listed(fmt)} | optional
    for file in sorted(set(present) - expected - optional):
        # A file of a target's under another name is still checked as that
        # target's: its name is the fault.
        for fmt in registry.formats():
            misnamed = registry.declared(fmt).get("misnamed")
            found = misnamed(file, ver, all_targets) if misnamed else None
            if found:
                target, promise, has = found
                ctx.fault(file, promise, has)
                by_file[file] = (fmt, target)
                break
        else:
            ctx.fault(file, "is one of the release's files", "not expected")
    for file in sorted(set(refused) - expected - optional):
        ctx.fault(file, "is one of the release's files", "not expected")
    for file in sorted(expected - set(present) - set(refused)):
        ctx.fault(file, "is in the release", "missing")
    release = release_facts(ctx, dist, present, ver, buildinfo, by_file)
    # The promises are this checkout's: they are the release's only where
    # it is the release's commit.
    ours = checkout_commit()
    if release.commit and ours != release.commit and not any_commit:
        cannot_run(f"the files were made from commit {release.commit}, this checkout is "
                   f"{ours}: check them from a checkout of theirs "
                   "(--promises-of-this-checkout: against this one's promises)")
    if "SHA256SUMS" in present:
        check_sums(ctx, dist, present, unlisted, refused)

    with tempfile.TemporaryDirectory() as work:
        # The key signatures are checked against: the site's, or the
        # folder's own.
        folder_key = os.path.join(dist, KEY_FILE)
        signed = keyfile is not None or os.path.exists(folder_key) or "SHA256SUMS.asc" in present
        keys = None
        if keyfile:
            keys = Keys(ctx, keyfile, work, True)
            if not keys.fingerprint:
                keys.close()
                cannot_run(f"--key {keyfile}: not one public key ({keys.count} found)")
            if os.path.exists(folder_key):
                theirs = Keys(ctx, folder_key, work, False)
                if theirs.fingerprint != keys.fingerprint:
                    ctx.fault(KEY_FILE, f"is the site's key, {keys.fingerprint}",
                              theirs.fingerprint or f"{theirs.count} keys")
                theirs.close()
        elif os.path.exists(folder_key):
            keys = Keys(ctx, folder_key, work, False)
            if not keys.fingerprint:
                ctx.fault(KEY_FILE, "is one public key", f"{keys.count} found")
                keys.close()
                keys = None
            print("check-release: signatures checked only against the folder's own key, which proves nothing "
                  "about who made them (--key KEYFILE: the project's key, as you got it apart from these files)")
        else:
            print("check-release: the files are unsigned" + (": SHA256SUMS.asc without the key that made it" if signed else ""))
        try:
            if signed:
                for required in ("SHA256SUMS.asc", KEY_FILE):
                    if required not in present:
                        ctx.fault(required, "is in a signed release", "missing")
            if keys and "SHA256SUMS.asc" in present:
                keys.verify("SHA256SUMS.asc", os.path.join(dist, "SHA256SUMS.asc"), os.path.join(dist, "SHA256SUMS"))
            # Every file and folder, by its format's check, with every fact
            # of the release set and the keys at hand.
            ctx.dist, ctx.files, ctx.version, ctx.release, ctx.keys, ctx.signed = dist, present, ver, release, keys, signed
            ctx.epoch, ctx.targets, ctx.linux = release.epoch, all_targets, linux
            ctx.formats = {file: fmt for file, (fmt, _) in by_file.items()}
            check_files(ctx, by_file)
        finally:
            if keys:
                keys.close()
    release.disagreements(ctx)
    return [f for f in sorted(expected | (set(present) & optional)) if f in present]


def check_build_copy(ctx, args, target):
    """The files of TARGET in a build's package folder, read once into a
    folder of the check's own and checked there."""
    with tempfile.TemporaryDirectory() as outer:
        copy = os.path.join(outer, "files")
        os.mkdir(copy, 0o700)
        copied, _ = snapshot(ctx, args.dir, copy, folders=(), only=set(model.expected_files(model.version(), target).values()))
        return check_build_files(ctx, args, target, copy, copied)


def driver_for(arch):
    """Whether this machine has a GPU driver for programs of ARCH. ldconfig
    is found where the C library puts it, whatever PATH says (an
    unprivileged user's has no /sbin)."""
    ldconfig = shutil.which("ldconfig", path=os.environ.get("PATH", "") + ":/sbin:/usr/sbin")
    if not ldconfig:
        cannot_run("no ldconfig (package libc-bin), to tell whether a GPU driver is installed")
    listing = subprocess.run([ldconfig, "-p"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return re.search(r"libcuda\.so\.1 \(libc6," + re.escape(model.ARCH[arch]["ldconfig"]), listing) is not None


def run_programs(ctx, target, emulator):
    """Each Linux program of TARGET run with no input: exit 0, and the count
    line and an empty line where no driver can answer."""
    native = not emulator
    with tempfile.TemporaryDirectory() as work:
        for name, data in ctx.payloads.get((target["name"], "program"), []):
            program = os.path.join(work, model.PACKAGE)
            with open(program, "wb") as f:
                f.write(data)
            os.chmod(program, 0o755)
            try:
                done = subprocess.run(emulator + [program], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, text=True, errors="replace", timeout=60)
            except (OSError, subprocess.TimeoutExpired) as e:
                ctx.fault(name, "its program runs", str(e).replace(program, "the program"))
                continue
            out = done.stdout.rstrip("\n")
            if done.returncode != 0:
                ctx.fault(name, "its program exits 0", f"exit status {done.returncode}")
            if native and driver_for(target["arch"]):
                if not out.startswith("CUDA device count: "):
                    ctx.fault(name, "its program prints the count line", repr(out))
            elif out != "CUDA device count: 0":
                ctx.fault(name, "its program, with no driver, prints the count line of no device", repr(out))


def build_target(args):
    """The model's target, with what a build other than its own has instead."""
    try:
        target = model.Target(model.target(args.target))
    except model.ModelError as e:
        cannot_run(e)
    for key, value in (("baseline", args.baseline), ("runtime", args.runtime),
                       ("formats", args.formats.split(",") if args.formats is not None else None)):
        if value is not None:
            target[key] = value
    return target


def check_build_files(ctx, args, target, folder, copied):
    windows = target["windows"]
    ver = model.version()
    by_file = {file: (fmt, target) for fmt, file in model.expected_files(ver, target).items()}
    present = set(copied)
    for file in sorted(set(by_file) - present):
        ctx.fault(file, f"is in {args.dir}", "missing")
    epoch = int(os.environ["SOURCE_DATE_EPOCH"]) if os.environ.get("SOURCE_DATE_EPOCH") else None
    if epoch is None:
        print("check-release: no SOURCE_DATE_EPOCH: member times are not checked")
    release = Release()
    ctx.dist, ctx.files, ctx.version, ctx.epoch, ctx.release = folder, sorted(present & set(by_file)), ver, epoch, release
    ctx.targets = [target]
    check_files(ctx, by_file)
    release.disagreements(ctx)
    if args.run and not windows:
        run_programs(ctx, target, shlex.split(args.emulator))
    return sorted(present & set(by_file))


def main():
    # Ended by a signal, it unwinds: its temporary folders go, the gpg
    # home among them.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _: sys.exit(128 + number))
    parser = argparse.ArgumentParser(prog="check-release", description="Checks release files against their promises.")
    parser.add_argument("dir", metavar="DIST")
    parser.add_argument("--key", metavar="KEYFILE", help="the project's public key: every signature must be by it")
    parser.add_argument("--target", help="check one build's package files, of the release target TARGET "
                                         "(python3 release/model targets), or of a Linux architecture's")
    parser.add_argument("--baseline", help="for a build other than the target's: the newest glibc its programs may "
                                           "need (empty: no promise)")
    parser.add_argument("--runtime", help="for a build other than the target's: the CUDA runtime release its "
                                          "programs carry")
    parser.add_argument("--formats", help="for a build other than the target's: its formats, comma-separated")
    parser.add_argument("--run", action="store_true", help="also run each Linux program")
    parser.add_argument("--emulator", default="", help="how a foreign program runs here")
    parser.add_argument("--promises-of-this-checkout", action="store_true",
                        help="check files made from another commit against this checkout's promises")
    args = parser.parse_args()
    missing = [f"{tool} ({package_of(tool)})" for tool in TOOLS if not shutil.which(tool)]
    if missing:
        cannot_run(f"missing {', '.join(missing)}")
    if not os.path.isdir(args.dir):
        cannot_run(f"{args.dir} is not a folder")
    if args.key and not os.path.isfile(args.key):
        cannot_run(f"--key {args.key}: no such file")
    try:
        readers.load(*readers.PROGRAMS, *readers.PACKAGES)
    except readers.NoReaders as e:
        cannot_run(e)
    ctx = CheckContext()
    if args.target:
        checked = check_build_copy(ctx, args, build_target(args))
    else:
        checked = check_release(ctx, args.dir, args.key, args.promises_of_this_checkout)
    faults = ctx.faults
    broken = {file_of_fault(name) for name, _ in faults}
    for file in checked:
        if file not in broken:
            print(f"check-release: {printable(file)}: as promised")
    if faults:
        for _, line in faults:
            print(f"check-release: {printable(line)}", file=sys.stderr)
        print(f"check-release: {printable(args.dir)}: {len(faults)} broken promise(s)", file=sys.stderr)
        sys.exit(1)
    print(f"check-release: {printable(args.dir)}: every file as promised")


if __name__ == "__main__":
    main()
