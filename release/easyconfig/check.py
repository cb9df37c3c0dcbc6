"""The easyconfig's promises."""
import ast

import model
from common.context import Broken
from common.reading import sha256_of


FORMATS = {"easyconfig": {"files": "release"}}


def check(file, target, ctx):
    """The easyconfig, read as the Python it is but never run: plain
    assignments of values alone (and toolchain = SYSTEM), naming this
    release and its tarballs' checksums."""
    name, path, ver, linux, release = file, ctx.path(file), ctx.version, ctx.linux, ctx.release
    sums = {n: sha256_of(ctx.path(n)) for n in ctx.files if n.endswith(".tar.gz")}
    with open(path, encoding="utf-8") as f:
        text = f.read()
    try:
        tree = ast.parse(text)
    except SyntaxError as e:
        raise Broken(f"not Python: line {e.lineno}: {e.msg}") from None
    values, assigned = {}, []
    for statement in tree.body:
        if not (isinstance(statement, ast.Assign) and len(statement.targets) == 1
                and isinstance(statement.targets[0], ast.Name)):
            ctx.fault(name, "is plain assignments of values", f"line {statement.lineno}: {ast.dump(statement)[:60]}")
            continue
        key = statement.targets[0].id
        assigned.append(key)
        if key == "toolchain" and isinstance(statement.value, ast.Name) and statement.value.id == "SYSTEM":
            values[key] = "SYSTEM"
            continue
        try:
            values[key] = ast.literal_eval(statement.value)
        except ValueError:
            ctx.fault(name, "is plain assignments of values", f"{key} at line {statement.lineno} is computed")
    summary, body = model.description()
    want = dict(model.easyconfig_parameters(), name=model.PACKAGE, version=ver)
    # EasyBuild acts on every parameter it is given (postinstallcmds runs
    # as the installer, modluafooter at every module load): these alone,
    # each once.
    allowed = set(want) | {"description", "homepage", "source_urls", "checksums"}
    others = sorted({k for k in assigned if k not in allowed} | {k for k in assigned if assigned.count(k) > 1})
    if others:
        ctx.fault(name, f"assigns {', '.join(sorted(allowed))} alone, each once", ", ".join(others))
    for key, value in want.items():
        if values.get(key) != value:
            ctx.fault(name, f"its {key} is {value!r}", repr(values.get(key, "none")))
    words = f"{summary}. {body}".split()
    if not isinstance(values.get("description"), str) or values["description"].split() != words:
        ctx.fault(name, "its description is doc/description's", repr(values.get("description", "none"))[:60])
    release.agree("homepage", name, values.get("homepage", ""))
    if values.get("source_urls") != [values.get("homepage")]:
        ctx.fault(name, "its source_urls is its homepage", repr(values.get("source_urls")))
    checksums = values.get("checksums")
    given = checksums[0] if isinstance(checksums, list) and len(checksums) == 1 and isinstance(checksums[0], dict) else None
    if given is None:
        ctx.fault(name, "its checksums are one table of the tarballs' sha256", repr(checksums)[:60])
        return
    for target in linux:
        tarball = model.expected_files(ver, dict(target, formats=["TGZ"]))["TGZ"]
        if tarball not in given:
            ctx.fault(name, f"has the checksum of {tarball}", "none")
        elif given[tarball] != sums.get(tarball):
            ctx.fault(name, f"the checksum of {tarball} is that file's", given[tarball])
    for tarball in set(given) - {model.expected_files(ver, dict(t, formats=["TGZ"]))["TGZ"] for t in linux}:
        ctx.fault(name, "names only the release's tarballs", tarball)
