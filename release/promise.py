#!/usr/bin/env python3
"""Prints one promise of release/promises.json, for the shell scripts that
make and check the release files:

    release/promise.py PATH [NAME=VALUE...]

PATH is keys and list indexes joined by dots (file_names.TGZ,
wheel.linux_platforms.0); "*" stands for every value of an object or a
list, "?" for every key of an object. A text is printed with each {NAME}
filled in from the NAME=VALUE given; a list (or "*", "?") prints one line
an item. A path that leads nowhere, or a {NAME} left unfilled, is an
error (status 2), so that a script never goes on with an empty promise.
"""
import json
import os
import sys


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


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: promise.py PATH [NAME=VALUE...]")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "promises.json")
    with open(path, encoding="utf-8") as f:
        promises = json.load(f)
    fields = dict(arg.split("=", 1) for arg in sys.argv[2:])
    try:
        found = list(walk(promises, sys.argv[1].split(".")))
        lines = []
        for value in found:
            for item in value if isinstance(value, list) else [value]:
                if not isinstance(item, str):
                    raise KeyError(f"{sys.argv[1]} is not text")
                lines.append(item.format(**fields))
    except (KeyError, IndexError, ValueError) as e:
        print(f"promise.py: no promise {sys.argv[1]} with {sorted(fields)}: {e}", file=sys.stderr)
        sys.exit(2)
    for line in lines:
        print(line)


if __name__ == "__main__":
    main()
