#!/usr/bin/env python3
"""Prints the URI of this machine's own apt entry for SUITE's main
component (deb822 .sources files and one-line .list files alike), so that
an entry for another component of the same archive can be added beside it.

    tools/apt-mirror.py SUITE

Exits 1, saying so, when apt has no such entry."""
import glob
import sys


def deb822_entries(text):
    for block in text.split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if fields.get("enabled", "yes").lower() == "no":
            continue
        for uri in fields.get("uris", "").split():
            yield (fields.get("types", "").split(), uri,
                   fields.get("suites", "").split(),
                   fields.get("components", "").split())


def one_line_entries(text):
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        kind, rest = words[0], words[1:]
        if rest and rest[0].startswith("["):
            while rest and not rest[0].endswith("]"):
                rest = rest[1:]
            rest = rest[1:]
        if len(rest) >= 2:
            yield [kind], rest[0], [rest[1]], rest[2:]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: apt-mirror.py SUITE")
    suite = sys.argv[1]
    files = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*"))
    for path in files:
        if path.endswith(".sources"):
            parse = deb822_entries
        elif path.endswith(".list"):
            parse = one_line_entries
        else:
            continue
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            continue
        for types, uri, suites, components in parse(text):
            if "deb" in types and suite in suites and "main" in components:
                print(uri)
                return
    sys.exit(f"apt-mirror: apt has no 'deb' entry for {suite} main "
             "(/etc/apt/sources.list, /etc/apt/sources.list.d/)")


if __name__ == "__main__":
    main()
