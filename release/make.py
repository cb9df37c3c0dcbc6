#!/usr/bin/env python3
"""Makes one kind of the release's files, through the maker that
release/common/registry.py names for it:

    release/make.py MAKER --out DIR [--target NAME] [--commit C]
        [--homepage URL] [--maintainer WHO] [--licence SPDX]
        [--input NAME=PATH]... [FILE...]

MAKER is archive (rewrites each FILE, as CPack packed it), wheel (a
target's wheel, from --input staging=DIR), easyconfig, image, sbom or repos
(from the release files in DIR). TARGET is a release preset's name
(release/model targets); the files' time is SOURCE_DATE_EPOCH's, or now.
Each maker's own account is its module's, release/MAKER/make.py.
Exit status 1: the maker cannot make its files, saying why; 2: not used
as above.

What make release asks of the makers' steps (common/registry.py, STEP):

    release/make.py steps               PHASE MAKER TAKES,... a line each
    release/make.py made-by MAKER       the names its step writes
    release/make.py folders             the release's folders
    release/make.py uses MAKER --out DIR --driver LIB --scratch DIR
                                        each check as a site uses its
                                        files: NAME, then the script and
                                        its arguments, tab-separated"""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402 - found on the path just set
from common import registry  # noqa: E402
from common.context import MakeError, MakeContext  # noqa: E402


def step_facts(argv):
    """The steps' facts, for release/release.sh."""
    version = model.version()
    if argv[0] == "steps" and len(argv) == 1:
        for maker, step in registry.steps():
            print(f"{step['phase']} {maker} {','.join(step['takes']) or '-'}")
        return
    if argv[0] == "folders" and len(argv) == 1:
        print("\n".join(f for f in registry.folders() if "/" not in f))
        return
    if argv[0] == "made-by" and len(argv) == 2:
        print("\n".join(registry.made_by(argv[1], version)))
        return
    parser = argparse.ArgumentParser(prog="release/make.py uses")
    parser.add_argument("maker", choices=[m for m, _ in registry.steps()])
    for option in ("--out", "--driver", "--scratch"):
        parser.add_argument(option, required=True)
    a = parser.parse_args(argv[1:])
    made = registry.made_by(a.maker, version)
    values = dict(files=a.out, version=version, driver=a.driver, file=os.path.join(a.out, made[0]) if made else "")
    for name, script, *args in registry.module(a.maker, "make").STEP["uses"]:
        values["scratch"] = os.path.join(a.scratch, name)
        print("\t".join([name, os.path.join(model.REPO, "release", script)] + [arg.format(**values) for arg in args]))


def main():
    if len(sys.argv) > 1 and sys.argv[1] in ("steps", "made-by", "uses", "folders"):
        try:
            step_facts(sys.argv[1:])
        except (KeyError, AttributeError, model.ModelError) as e:
            print(f"make {sys.argv[1]}: {e}", file=sys.stderr)
            sys.exit(2)
        return
    parser = argparse.ArgumentParser(prog="release/make.py", description="Makes one kind of the release's files.",
                                     epilog="makers: " + "; ".join(f"{m}, {what}" for m, what in registry.makers().items()))
    parser.add_argument("maker", choices=list(registry.makers()))
    parser.add_argument("--out", required=True, help="the folder the files go into")
    parser.add_argument("--target", default="", help="the release target (a release-* preset) they are of")
    parser.add_argument("--commit", default="")
    parser.add_argument("--homepage", default="")
    parser.add_argument("--maintainer", default="")
    parser.add_argument("--licence", default="")
    parser.add_argument("--input", action="append", default=[], metavar="NAME=PATH")
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()
    inputs = {}
    for given in args.input:
        name, sep, path = given.partition("=")
        if not sep or not name or name in inputs:
            parser.error(f"--input {given}: NAME=PATH, each name once")
        inputs[name] = path
    try:
        target = model.target(args.target) if args.target else None
        epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or time.time())
        ctx = MakeContext(args.out, args.files, model.version(), epoch, args.commit, args.homepage, args.maintainer,
                          args.licence, inputs)
        registry.make(args.maker, target, ctx)
    except (MakeError, model.ModelError, OSError, ValueError) as e:
        print(f"make {args.maker}: {e}", file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
