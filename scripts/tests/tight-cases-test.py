#!/usr/bin/env python3
"""The note at the end of each test phase (scripts/tight-cases.py): the cases named are those past a
third of their limit, and a missing or broken time record leaves the phase alone. Each case is a small
ctest folder of its own with a time record written as ctest writes it.

One interpreter runs every check (the note's own code loaded once): starting Python is what takes
time on a busy machine.
"""
import contextlib
import fnmatch
import importlib.util
import io
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location("tight_cases", os.path.join(HERE, "..", "tight-cases.py"))
tight_cases = importlib.util.module_from_spec(found)
found.loader.exec_module(tight_cases)

# The limits: three cases with one, one case without.
TESTFILE = """\
add_test([=[Suite.Roomy]=] "true")
set_tests_properties([=[Suite.Roomy]=] PROPERTIES TIMEOUT 60)
add_test([=[Suite.Tight]=] "true")
set_tests_properties([=[Suite.Tight]=] PROPERTIES TIMEOUT 30)
add_test([=[Suite.TimedOut]=] "true")
set_tests_properties([=[Suite.TimedOut]=] PROPERTIES TIMEOUT 120)
add_test(unlimited "true")
"""

HEADING = "Cases that used more than a third of their time limit (a note, not a failure):"


def junit(cases):
    """A time record of those cases, NAME: SECONDS."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<testsuite name="(empty)" tests="4" failures="0" disabled="0" skipped="0" hostname="" time="0">']
    for name, seconds in cases.items():
        lines.append(f'\t<testcase name="{name}" classname="{name}" time="{seconds}" status="run">\n'
                     '\t\t<system-out></system-out>\n\t</testcase>')
    lines.append('</testsuite>')
    return "\n".join(lines) + "\n"


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "CTestTestfile.cmake"), "w") as f:
            f.write(TESTFILE)

        def record(name, text):
            with open(os.path.join(work, name), "w") as f:
                f.write(text)

        def check(name, record_name, expected):
            """The note on the record matches the expected pattern (the parser's own words vary with
            its version), and it ends with 0."""
            nonlocal failed
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                status = tight_cases.main(["tight-cases.py", work, os.path.join(work, record_name)])
            got = out.getvalue().rstrip("\n")
            if status != 0 or not fnmatch.fnmatchcase(got, expected):
                print(f"FAIL {name}: ended with {status}, printed:\n{got}\nexpected:\n{expected}")
                failed += 1
            else:
                print(f"ok   {name}")

        # A third exactly is not more than a third; a case without a limit is never named; the
        # tightest first.
        record("tight.xml", junit({"Suite.Roomy": "20.0", "Suite.Tight": "10.4", "Suite.TimedOut": "120.3",
                                   "unlimited": "900"}))
        check("the cases past a third, tightest first", "tight.xml", HEADING + """
  Suite.TimedOut: 120.3 s of its 120 s (100%)
  Suite.Tight: 10.4 s of its 30 s (35%)""")

        record("roomy.xml", junit({"Suite.Roomy": "19.9", "Suite.Tight": "9.9", "Suite.TimedOut": "1",
                                   "unlimited": "900"}))
        check("none past a third", "roomy.xml", HEADING + """
  no case used more than a third of its limit""")

        check("no time record", "missing.xml", HEADING + """
  no times to compare: *missing.xml*""")

        record("cut.xml", '<testsuite><testcase name="Suite.Tight" time=\n')
        check("a time record cut short", "cut.xml", HEADING + """
  no times to compare: *""")

    print(f"{failed} failed")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
