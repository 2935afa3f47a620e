#!/usr/bin/env python3
"""Names the test cases of a finished ctest run that used more than a third of their time limit.

    tight-cases.py BUILD_DIR JUNIT_FILE

The times come from ctest's --output-junit file, the limits from `ctest --show-only=json-v1` in
BUILD_DIR (each case's TIMEOUT). A note for the next case to grow tight, never a failure: it ends
with 0 whatever it finds, missing or unreadable files included.
"""
import json
import subprocess
import sys
import xml.etree.ElementTree as ET

HEADING = "Cases that used more than a third of their time limit (a note, not a failure):"


def limits(build_dir):
    shown = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"], capture_output=True,
                           text=True, check=True).stdout
    found = {}
    for test in json.loads(shown).get("tests", []):
        for prop in test.get("properties", []):
            if prop.get("name") == "TIMEOUT":
                found[test["name"]] = float(prop["value"])
    return found


def times(junit_file):
    found = {}
    for case in ET.parse(junit_file).getroot().iter("testcase"):
        try:
            found[case.get("name")] = float(case.get("time", ""))
        except ValueError:
            pass
    return found


def main(argv):
    if len(argv) != 3:
        print("usage: tight-cases.py BUILD_DIR JUNIT_FILE", file=sys.stderr)
        return 2
    build_dir, junit_file = argv[1], argv[2]
    print(HEADING)
    try:
        used = times(junit_file)
        limit = limits(build_dir)
    except (OSError, ET.ParseError, subprocess.CalledProcessError, ValueError) as e:
        print(f"  no times to compare: {e}")
        return 0
    tight = sorted(((used[name] / limit[name], name) for name in used if limit.get(name, 0) > 0 and
                    used[name] * 3 > limit[name]), reverse=True)
    for share, name in tight:
        print(f"  {name}: {used[name]:.1f} s of its {limit[name]:.0f} s ({share:.0%})")
    if not tight:
        print("  no case used more than a third of its limit")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
