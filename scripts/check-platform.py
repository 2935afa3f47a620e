#!/usr/bin/env python3
"""Keeps the layers one-way. Fails when a file of a lower layer includes a header of a higher one,
or a target defined in the lower layer links (or depends on) a target defined in the higher one:
platform/ lies below everything in src/, and the pages (src/pages) lie below the shell (src/shell).

Usage: check-platform.py [build folder]   (default: build). With a configured build folder it also
reads CMake's target model (include folders and dependencies, followed through other targets) and,
once built, the headers each object of the lower layer really included."""

import json
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PLATFORM = os.path.join(ROOT, "platform")
SRC = os.path.join(ROOT, "src")
PAGES = os.path.join(SRC, "pages")
SHELL = os.path.join(SRC, "shell")
# (lower layer, the layer above it that it must not reach, what the rule says)
RULES = [
    (PLATFORM, SRC, "platform/ must depend on nothing in src/"),
    (PAGES, SHELL, "the pages (src/pages) must depend on nothing in the shell (src/shell)"),
]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def under(path, folder):
    path = os.path.realpath(path)
    return path == folder or path.startswith(folder + os.sep)


def rel(path):
    return os.path.relpath(os.path.realpath(path), ROOT)


def platform_includes(problems):
    """Include lines of platform/ that name a header of src/, read from the sources themselves."""
    src_tops = {d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))}
    for file, folder, header, line in includes_under(PLATFORM):
        local = [os.path.join(folder, header), os.path.join(PLATFORM, header), os.path.join(PLATFORM, "include", header)]
        if any(os.path.exists(p) and not under(p, SRC) for p in local):
            continue
        named = os.path.normpath(os.path.join(folder, header))
        if under(named, SRC) or os.path.exists(os.path.join(SRC, header)) or header.split("/")[0] in src_tops:
            problems.append(f"{rel(file)}:{line}: includes {header}, a header of src/")


def page_includes(problems):
    """Include lines of src/pages that name a header of src/shell: by a path ("shell/X.h") or by a
    bare name that only the shell has (the shell's folder on the include path would find it)."""
    elsewhere = set()
    for top in (SRC, PLATFORM, os.path.join(ROOT, "tests")):
        for folder, _, files in os.walk(top):
            if not under(folder, SHELL):
                elsewhere.update(files)
    for file, folder, header, line in includes_under(PAGES):
        if os.path.exists(os.path.join(folder, header)) and not under(os.path.join(folder, header), SHELL):
            continue
        by_path = os.path.join(SRC, header)
        if (os.path.exists(by_path) and under(by_path, SHELL)) or \
                (os.path.exists(os.path.join(SHELL, header)) and os.path.basename(header) not in elsewhere):
            problems.append(f"{rel(file)}:{line}: includes {header}, a header of src/shell")


def includes_under(top):
    """(file, its folder, included header, line) for every include line of the files below top."""
    for folder, _, files in os.walk(top):
        for name in files:
            file = os.path.join(folder, name)
            try:
                with open(file, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            for match in INCLUDE.finditer(text):
                yield file, folder, match.group(2), text.count("\n", 0, match.start()) + 1


def codemodel(build):
    """The targets of CMake's file API reply: name -> (source folder, dependency ids, include folders)."""
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    if not os.path.exists(query):
        open(query, "w").close()
    subprocess.run(["cmake", "-S", ROOT, "-B", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max(f for f in os.listdir(reply) if f.startswith("index-"))
    with open(os.path.join(reply, index)) as f:
        objects = json.load(f)["objects"]
    model_file = next(o["jsonFile"] for o in objects if o["kind"] == "codemodel")
    with open(os.path.join(reply, model_file)) as f:
        model = json.load(f)
    targets = {}
    for entry in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, entry["jsonFile"])) as f:
            t = json.load(f)
        source = os.path.join(model["paths"]["source"], t["paths"]["source"])
        includes = [i["path"] for g in t.get("compileGroups", []) for i in g.get("includes", [])]
        targets[t["id"]] = (t["name"], source, [d["id"] for d in t.get("dependencies", [])], includes)
    return targets


def target_links(targets, lower, upper, problems):
    for tid, (name, source, _, includes) in targets.items():
        if not under(source, lower):
            continue
        for path in sorted(set(includes)):
            if under(path, upper):
                problems.append(f"target {name} ({rel(source)}) has the include folder {rel(path)}")
        # Everything it depends on, through any target in between.
        seen, stack, via = set(), [tid], {tid: None}
        while stack:
            current = stack.pop()
            for dep in targets[current][2]:
                if dep in seen or dep not in targets:
                    continue
                seen.add(dep)
                via[dep] = current
                stack.append(dep)
                dep_name, dep_source = targets[dep][0], targets[dep][1]
                if under(dep_source, upper):
                    chain, step = [], dep
                    while step is not None:
                        chain.append(targets[step][0])
                        step = via[step]
                    problems.append(f"target {name} ({rel(source)}) depends on {dep_name} ({rel(dep_source)}): "
                                    + " -> ".join(reversed(chain)))


def built_headers(build, lower, upper, problems):
    """The headers the compiler read for each object of the lower layer (ninja's dependency log)."""
    if not os.path.exists(os.path.join(build, ".ninja_deps")):
        return
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    prefix = os.path.relpath(lower, ROOT) + os.sep
    obj = None
    for line in out.splitlines():
        if line and not line[0].isspace():
            name = line.split(":")[0]
            obj = name if os.path.normpath(name).startswith(prefix) else None
        elif obj and line.strip():
            header = os.path.join(build, line.strip())
            if under(header, upper):
                problems.append(f"{obj}: the compiler read {rel(header)}, a header of {rel(upper)}/")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    problems = {rule: [] for rule in RULES}
    platform_includes(problems[RULES[0]])
    page_includes(problems[RULES[1]])
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        targets = codemodel(build)
        for rule in RULES:
            target_links(targets, rule[0], rule[1], problems[rule])
            built_headers(build, rule[0], rule[1], problems[rule])
    else:
        print(f"check-platform: {build} is not configured; only the sources were read", file=sys.stderr)
    failed = False
    for rule in RULES:
        for p in sorted(set(problems[rule])):
            print(p, file=sys.stderr)
        if problems[rule]:
            print(f"check-platform: {rule[2]}", file=sys.stderr)
            failed = True
    if failed:
        return 1
    print("check-platform: platform/ depends on nothing in src/, the pages on nothing in the shell")
    return 0


if __name__ == "__main__":
    sys.exit(main())
