#!/usr/bin/env python3
"""Writes the apt sources of a fetch of its own (deb822): the machine's own
entries for SUITE and its update suites (SUITE-updates, SUITE-security),
with COMPONENT in place of theirs and KEYRING as their only signer:

    tools/apt-sources.py SUITE COMPONENT KEYRING

With DEVICE_SURVEY_DEBIAN_MIRROR=URI (file: included), the one entry is
that archive's SUITE instead. Exits 1, saying so, when the machine has no
entry for SUITE's main component."""
import glob
import os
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


def machine_entries(suite):
    """(URI, [suites]) of the machine's deb entries for SUITE's family."""
    files = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*"))
    found = []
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
            ours = [s for s in suites if s == suite or s.startswith(suite + "-")]
            if "deb" in types and ours and "main" in components:
                found.append((uri, ours))
    return found


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: apt-sources.py SUITE COMPONENT KEYRING")
    suite, component, keyring = sys.argv[1:]
    mirror = os.environ.get("DEVICE_SURVEY_DEBIAN_MIRROR")
    entries = [(mirror, [suite])] if mirror else machine_entries(suite)
    if not entries:
        sys.exit(f"fetch: apt has no 'deb' entry for {suite} main (/etc/apt/sources.list, "
                 "/etc/apt/sources.list.d/); name an archive with DEVICE_SURVEY_DEBIAN_MIRROR")
    for uri, suites in entries:
        print(f"Types: deb\nURIs: {uri}\nSuites: {' '.join(suites)}\n"
              f"Components: {component}\nSigned-By: {keyring}\n")


if __name__ == "__main__":
    main()
