"""The easyconfig's promises."""
import ast

from shared import (
    Broken, description, expected_files, fault)


def check_easyconfig(name, path, ver, linux, sums, release):
    """The easyconfig, read as the Python it is but never run: plain
    assignments of values alone (and toolchain = SYSTEM), naming this
    release and its tarballs' checksums."""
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
            fault(name, "is plain assignments of values", f"line {statement.lineno}: {ast.dump(statement)[:60]}")
            continue
        key = statement.targets[0].id
        assigned.append(key)
        if key == "toolchain" and isinstance(statement.value, ast.Name) and statement.value.id == "SYSTEM":
            values[key] = "SYSTEM"
            continue
        try:
            values[key] = ast.literal_eval(statement.value)
        except ValueError:
            fault(name, "is plain assignments of values", f"{key} at line {statement.lineno} is computed")
    summary, body = description()
    want = {"easyblock": "Tarball", "name": "device-survey", "version": ver, "toolchain": "SYSTEM",
            "sources": ["%(name)s-%(version)s-%(arch)s.tar.gz"], "moduleclass": "tools",
            "sanity_check_paths": {"files": ["bin/device-survey", "share/man/man1/device-survey.1.gz"],
                                   "dirs": ["share/doc/device-survey"]},
            "sanity_check_commands": ["device-survey </dev/null"]}
    # EasyBuild acts on every parameter it is given (postinstallcmds runs
    # as the installer, modluafooter at every module load): these alone,
    # each once.
    allowed = set(want) | {"description", "homepage", "source_urls", "checksums"}
    others = sorted({k for k in assigned if k not in allowed} | {k for k in assigned if assigned.count(k) > 1})
    if others:
        fault(name, f"assigns {', '.join(sorted(allowed))} alone, each once", ", ".join(others))
    for key, value in want.items():
        if values.get(key) != value:
            fault(name, f"its {key} is {value!r}", repr(values.get(key, "none")))
    words = f"{summary}. {body}".split()
    if not isinstance(values.get("description"), str) or values["description"].split() != words:
        fault(name, "its description is doc/description's", repr(values.get("description", "none"))[:60])
    release.agree("homepage", name, values.get("homepage", ""))
    if values.get("source_urls") != [values.get("homepage")]:
        fault(name, "its source_urls is its homepage", repr(values.get("source_urls")))
    checksums = values.get("checksums")
    given = checksums[0] if isinstance(checksums, list) and len(checksums) == 1 and isinstance(checksums[0], dict) else None
    if given is None:
        fault(name, "its checksums are one table of the tarballs' sha256", repr(checksums)[:60])
        return
    for target in linux:
        tarball = expected_files(ver, dict(target, formats=["TGZ"]))["TGZ"]
        if tarball not in given:
            fault(name, f"has the checksum of {tarball}", "none")
        elif given[tarball] != sums.get(tarball):
            fault(name, f"the checksum of {tarball} is that file's", given[tarball])
    for tarball in set(given) - {expected_files(ver, dict(t, formats=["TGZ"]))["TGZ"] for t in linux}:
        fault(name, "names only the release's tarballs", tarball)
