#!/usr/bin/env python3
"""Keeps the switches for tests behind their gate. Run as root, the program honours them only inside
a build's tree, and platform/base/TestSwitches.cpp alone decides that: a file of src/ or platform/
that reads one from the environment itself (getenv, secure_getenv, qgetenv, a scan of environ)
would let whoever sets root's environment steer it. Fails naming each such read; test files (a
"tests" folder) may read them.

A switch is named by its text ("VNTR_STATE_FOLDER"), by a constant that holds it (found in any
source), or by a name bound to such a constant in the same file (a loop over TEST_SWITCHES).

Usage: check-switches.py [checkout]   (default: this script's checkout)
       check-switches.py --self-test"""

import os
import re
import sys
import tempfile

GATE = "platform/base/TestSwitches.cpp"
SWITCH_LIST = "platform/base/TestSwitches.h"
TOPS = ("src", "platform")
SOURCE = re.compile(r"\.(c|cc|cpp|cxx|h|hh|hpp)$")
# Files that scan environ naming a switch only to drop it from or keep it in an environment, reading
# no value: (file, why). A getenv of a switch is never excused.
ENVIRON_EXCUSED = {
    "platform/omrel/ModuleHost.cpp": "drops VNTR_ENGINE_DELAYS from a module program's environment",
    "platform/base/WindowEnvironment.cpp": "keeps the switches' names in root's environment for the gate to read",
}
READERS = re.compile(r"\b(secure_getenv|getenv|qgetenv|qEnvironmentVariable\w*)\s*\(")
ENVIRON = re.compile(r"\b(environ|QProcessEnvironment)\b")


def switches(root):
    """The switches, from the array the program itself takes them from."""
    with open(os.path.join(root, SWITCH_LIST), encoding="utf-8") as f:
        match = re.search(r"TEST_SWITCHES\[\]\s*=\s*\{([^}]*)\}", f.read())
    if not match:
        sys.exit(f"check-switches: no TEST_SWITCHES in {SWITCH_LIST}")
    return re.findall(r'"(\w+)"', match.group(1))


def without_comments(text):
    """The text with comments blanked (newlines kept), string and character literals left alone."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("\n" * text.count("\n", i, end))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root):
    """(path relative to root, text without comments) of every source below the tops."""
    for top in TOPS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    yield os.path.relpath(path, root), without_comments(f.read())


def is_test_file(rel):
    return "tests" in rel.split(os.sep)[:-1]


def check(root):
    """The reads of a switch outside its gate, as "file:line: what" lines."""
    names = switches(root)
    literal = re.compile(r'"[^"\n]*\b(' + "|".join(names) + r')\b[^"\n]*"')
    files = list(sources(root))
    # Constants holding a switch, wherever they are defined.
    constants = set()
    for _, text in files:
        for m in re.finditer(r"\b(\w+)\s*(?:\[[^\]]*\])?\s*=\s*(\{[^;]*\}|[^;{}]*);", text):
            if literal.search(m.group(2)):
                constants.add(m.group(1))
        for m in re.finditer(r"#\s*define\s+(\w+)\s+([^\n]*)", text):
            if literal.search(m.group(2)):
                constants.add(m.group(1))
    problems = []
    for rel, text in files:
        if rel == GATE or is_test_file(rel):
            continue
        named = set(constants)
        if constants:
            alias = re.compile(r"\b(\w+)\s*[:=]\s*(?:[\w:]*::)?(" + "|".join(sorted(constants)) + r")\b")
            named |= {m.group(1) for m in alias.finditer(text)}
        token = re.compile(r"\b(" + "|".join(sorted(named)) + r")\b") if named else None

        def names_switch(s):
            return literal.search(s) or (token is not None and token.search(s))

        def line(at):
            return text.count("\n", 0, at) + 1

        for m in READERS.finditer(text):
            depth, j = 1, m.end()
            while j < len(text) and depth:
                depth += {"(": 1, ")": -1}.get(text[j], 0)
                j += 1
            if names_switch(text[m.end():j - 1]):
                problems.append(f"{rel}:{line(m.start())}: {m.group(1)} reads a switch for tests")
        scan = ENVIRON.search(text)
        if scan and rel not in ENVIRON_EXCUSED and names_switch(text):
            problems.append(f"{rel}:{line(scan.start())}: scans the environment and names a switch for tests")
    return problems


def self_test():
    """Each case a small tree: whether the check finds a read, and in which file."""
    here = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    with open(os.path.join(here, SWITCH_LIST), encoding="utf-8") as f:
        switch_list = f.read()
    gate = 'const char* testSwitch(const char* name) { return std::getenv(name); }\n'
    cases = [
        ("reads through the gate", {"src/a/A.cpp": "x = vntr::base::testSwitch(STATE_FOLDER_VARIABLE);\n"}, []),
        ("another variable on a line naming a switch",
         {"src/a/A.cpp": 'f(testSwitch(STATE_FOLDER_VARIABLE), std::getenv("XDG_STATE_HOME"));\n'}, []),
        ("a read in a comment", {"src/a/A.cpp": '// std::getenv("VNTR_STATE_FOLDER")\n/* getenv("VNTR_ENGINE_DELAYS") */\n'}, []),
        ("a test file", {"src/a/tests/ATest.cpp": 'std::getenv("VNTR_STATE_FOLDER");\n'}, []),
        # Only a folder named "tests" holds test files: a folder or file whose name merely holds
        # "test" is the program's own.
        ("a folder whose name holds test",
         {"src/pages/testrun/RunningPage.cpp": 'auto v = std::getenv("VNTR_STATE_FOLDER");\n'},
         ["src/pages/testrun/RunningPage.cpp:1"]),
        ("a file whose name holds test",
         {"platform/live/BuiltinTests.cpp": 'auto v = std::getenv("VNTR_ENGINE_DELAYS");\n'},
         ["platform/live/BuiltinTests.cpp:1"]),
        ("getenv of the text", {"src/a/A.cpp": 'int x;\nconst char* v = ::getenv("VNTR_STATE_FOLDER");\n'},
         ["src/a/A.cpp:2"]),
        ("secure_getenv of a constant, across lines",
         {"platform/b/B.cpp": "auto v = secure_getenv(\n    vntr::base::STATE_FOLDER_VARIABLE);\n"}, ["platform/b/B.cpp:1"]),
        ("qgetenv of a constant defined elsewhere",
         {"src/c/Names.h": 'constexpr const char* DELAYS = "VNTR_ENGINE_DELAYS";\n',
          "src/c/C.cpp": "QByteArray v = qgetenv(DELAYS);\n"}, ["src/c/C.cpp:1"]),
        ("getenv of a name bound to the list",
         {"src/d/D.cpp": "for (const char* name : vntr::base::TEST_SWITCHES) {\n  log(std::getenv(name));\n}\n"},
         ["src/d/D.cpp:2"]),
        ("a scan of environ", {"src/e/E.cpp": 'for (char** e = environ; *e; ++e)\n  if (!strncmp(*e, "VNTR_ENGINE_DELAYS=", 19)) use(*e);\n'},
         ["src/e/E.cpp:1"]),
    ]
    failed = 0
    for what, tree, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            files = {SWITCH_LIST: switch_list, GATE: gate,
                     "platform/base/StateFolder.h": 'inline constexpr const char* STATE_FOLDER_VARIABLE = "VNTR_STATE_FOLDER";\n'}
            files.update(tree)
            for rel, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            found = sorted(p.split(": ")[0] for p in check(root))
            if found != sorted(expected):
                print(f"check-switches self-test: {what}: found {found}, expected {expected}", file=sys.stderr)
                failed += 1
    if failed:
        return 1
    print(f"check-switches self-test: {len(cases)} cases as expected")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    root = os.path.realpath(sys.argv[1] if len(sys.argv) > 1 else
                            os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = check(root)
    for p in problems:
        print(f"check-switches: {p}; read it through base::testSwitch ({GATE})", file=sys.stderr)
    if problems:
        return 1
    print("check-switches: the switches for tests are read only through their gate")
    return 0


if __name__ == "__main__":
    sys.exit(main())
