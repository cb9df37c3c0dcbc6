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
as above."""
import argparse
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import model  # noqa: E402 - found on the path just set
from common import registry  # noqa: E402
from common.context import MakeError, MakeContext  # noqa: E402


def main():
    parser = argparse.ArgumentParser(prog="release/make.py", description="Makes one kind of the release's files.",
                                     epilog="makers: " + "; ".join(f"{m}, {what}" for m, what in registry.MAKERS.items()))
    parser.add_argument("maker", choices=list(registry.MAKERS))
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
