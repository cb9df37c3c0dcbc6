#!/usr/bin/env python3
"""Each test a CTest run skipped, with its reason, from the run's JUnit
file (ctest --output-junit):

    tests/skipped-tests.py [--prefix PREFIX] JUNIT.xml

prints "PREFIX/NAME: WHY" (or "NAME: WHY") a line: WHY is a script's
"SKIP: " line, or the message after GoogleTest's "FILE:LINE: Skipped". A
skip that names no reason is the test's fault: it is printed as such, and
the status is 1. A missing file prints nothing: no tests ran."""
import os
import sys
import xml.etree.ElementTree as ET


def main():
    args = sys.argv[1:]
    prefix = ""
    if args[:1] == ["--prefix"]:
        prefix, args = args[1] + "/", args[2:]
    if len(args) != 1:
        sys.exit("usage: skipped-tests.py [--prefix PREFIX] JUNIT.xml")
    if not os.path.exists(args[0]):
        return
    unnamed = 0
    for case in ET.parse(args[0]).getroot().iter("testcase"):
        if case.get("status") == "notrun":
            lines = (case.findtext("system-out") or "").splitlines()
            why = next((l[6:] for l in lines if l.startswith("SKIP: ")), "")
            why = why or next((lines[i + 1] for i, l in enumerate(lines[:-1]) if l.endswith(": Skipped")), "")
            if not why.strip():
                unnamed += 1
                why = "it names no reason (the test's fault: a skip prints a \"SKIP: \" line)"
            print(f"{prefix}{case.get('name')}: {why}")
    return 1 if unnamed else 0


if __name__ == "__main__":
    sys.exit(main())
