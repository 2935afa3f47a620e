#!/usr/bin/env python3
"""Keeps platform/ below the program: fails when a file under platform/ includes a header from src/,
or a target defined under platform/ links (or depends on) a target defined under src/.

Usage: check-platform.py [build folder]   (default: build). With a configured build folder it also
reads CMake's target model (include folders and dependencies, followed through other targets) and,
once built, the headers each platform object really included."""

import json
import os
import re
import subprocess
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PLATFORM = os.path.join(ROOT, "platform")
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


def under(path, folder):
    path = os.path.realpath(path)
    return path == folder or path.startswith(folder + os.sep)


def rel(path):
    return os.path.relpath(os.path.realpath(path), ROOT)


def source_includes(problems):
    """Include lines that name a header of src/, read from the platform sources themselves."""
    src_tops = {d for d in os.listdir(SRC) if os.path.isdir(os.path.join(SRC, d))}
    for folder, _, files in os.walk(PLATFORM):
        for name in files:
            file = os.path.join(folder, name)
            try:
                with open(file, encoding="utf-8", errors="replace") as f:
                    text = f.read()
            except OSError:
                continue
            for match in INCLUDE.finditer(text):
                header = match.group(2)
                line = text.count("\n", 0, match.start()) + 1
                local = [os.path.join(folder, header), os.path.join(PLATFORM, header), os.path.join(PLATFORM, "include", header)]
                if any(os.path.exists(p) and not under(p, SRC) for p in local):
                    continue
                named = os.path.normpath(os.path.join(folder, header))
                if under(named, SRC) or os.path.exists(os.path.join(SRC, header)) or header.split("/")[0] in src_tops:
                    problems.append(f"{rel(file)}:{line}: includes {header}, a header of src/")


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


def target_links(targets, problems):
    for tid, (name, source, _, includes) in targets.items():
        if not under(source, PLATFORM):
            continue
        for path in sorted(set(includes)):
            if under(path, SRC):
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
                if under(dep_source, SRC):
                    chain, step = [], dep
                    while step is not None:
                        chain.append(targets[step][0])
                        step = via[step]
                    problems.append(f"target {name} ({rel(source)}) depends on {dep_name} ({rel(dep_source)}): "
                                    + " -> ".join(reversed(chain)))


def built_headers(build, problems):
    """The headers the compiler read for each object of a platform target (ninja's dependency log)."""
    if not os.path.exists(os.path.join(build, ".ninja_deps")):
        return
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True, text=True).stdout
    obj = None
    for line in out.splitlines():
        if line and not line[0].isspace():
            name = line.split(":")[0]
            obj = name if os.path.normpath(name).startswith("platform" + os.sep) else None
        elif obj and line.strip():
            header = os.path.join(build, line.strip())
            if under(header, SRC):
                problems.append(f"{obj}: the compiler read {rel(header)}, a header of src/")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    problems = []
    source_includes(problems)
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        targets = codemodel(build)
        target_links(targets, problems)
        built_headers(build, problems)
    else:
        print(f"check-platform: {build} is not configured; only the sources were read", file=sys.stderr)
    for p in sorted(set(problems)):
        print(p, file=sys.stderr)
    if problems:
        print("check-platform: platform/ must depend on nothing in src/", file=sys.stderr)
        return 1
    print("check-platform: platform/ depends on nothing in src/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
