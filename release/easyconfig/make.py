"""The EasyBuild easyconfig of a release, for HPC sites that install tools
as environment modules:

    make(None, ctx)     ctx.out/device-survey-VERSION.eb

It installs the release tarball of the machine's own architecture (each
Linux architecture's tarball in ctx.out, checksummed here) with
EasyBuild's Tarball easyblock, checks that the program runs, and makes a
module that puts it on PATH and its man page on MANPATH. The description
is doc/description's; the homepage, ctx's, is where the tarballs are."""
import os
import re

import model
from common.context import MakeError
from common.reading import sha256_of

# Its text: the promises' values (easyconfig) as Python literals, in
# EasyBuild's own layout.
EASYCONFIG = """easyblock = {easyblock!r}

name = {name!r}
version = '{version}'

homepage = '{homepage}'
description = \"\"\"{summary}.

{text}
\"\"\"

toolchain = {toolchain}

# The release tarball of the machine's architecture.
source_urls = ['{homepage}']
sources = {sources!r}
checksums = [{{
{sums}
}}]

sanity_check_paths = {{
    'files': {files!r},
    'dirs': {dirs!r},
}}
sanity_check_commands = {sanity_check_commands!r}

moduleclass = {moduleclass!r}
"""


# Its step of make release: what it is given, and its check as a site
# uses it (common/registry.py, STEP).
STEP = {"phase": "files", "takes": ["homepage"],
        "uses": [["easybuild", "easyconfig/easybuild.sh", "{files}", "{version}", "{scratch}"]]}


def make(target, ctx):
    # The easyconfig is Python: only a plain URL goes into its strings, and
    # the description goes into one, which three quotes would end and a
    # backslash change.
    if not re.fullmatch(model.PROMISES["url"], ctx.homepage):
        raise MakeError(f"the homepage is not a plain http(s) URL: {ctx.homepage}")
    summary, text = model.description()
    if '"""' in summary + text or "\\" in summary + text:
        raise MakeError('doc/description holds """ or a backslash, which would end or change the easyconfig\'s string')
    sums = []
    for target in model.linux_targets():
        tarball = model.expected_files(ctx.version, target)["TGZ"]
        path = os.path.join(ctx.out, tarball)
        if not os.path.isfile(path):
            raise MakeError(f"no {path}")
        sums.append(f"    '{tarball}': '{sha256_of(path)}',")
    out = os.path.join(ctx.out, model.release_file("easyconfig", ctx.version))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        promised = model.easyconfig_parameters()
        f.write(EASYCONFIG.format(version=ctx.version, homepage=ctx.homepage, summary=summary,
                                  text=text.rstrip("\n"), sums="\n".join(sums), name=model.PACKAGE,
                                  files=promised["sanity_check_paths"]["files"],
                                  dirs=promised["sanity_check_paths"]["dirs"],
                                  **{k: v for k, v in promised.items() if k != "sanity_check_paths"}))
    print(f"make easyconfig: {out}")
