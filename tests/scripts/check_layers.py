#!/usr/bin/env python3
"""Which layer may include which (ARCHITECTURE.md, "Layers").

From the bottom: platform/, services/, RVHostApi (app/engine/api/), the
engine (app/engine/), then the program (app/ui/, app/plugcheck/, main.cpp)
beside the plug-ins' shared libraries (plugins/<lower case>/) and the
plug-ins themselves (plugins/<Name>/, each its own folder only), and the
tools. A layer includes only its own and those below it; a plug-in reaches
the program only through RVHostApi. Code that the tests, benchmarks and
fuzz targets build may include anything. Qt is kept out of the engine, the
platform's core and the plug-ins' own code, so that they build and test
headless.

An include "X" is the file of the includer's folder when there is one,
else any file of the tree whose path ends with X (the build's include
folders are not read): it is a fault only when every such file is of a
layer above. An include that names no file of the tree (the system's, or
one the build makes) is not looked at.

usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
CHECKED = ("platform", "services", "app", "plugins", "tools")
SOURCE = (".h", ".hpp", ".cpp", ".c", ".inl")

# Each layer and the layers it may include (its own included).
BELOW = {
    "platform": {"platform"},
    "services": {"platform", "services"},
    "hostapi": {"platform", "services", "hostapi"},
    "engine": {"platform", "services", "hostapi", "engine"},
    "program": {"platform", "services", "hostapi", "engine", "program"},
    "pluginlib": {"platform", "services", "hostapi", "pluginlib"},
    "tools": {"platform", "services", "hostapi", "engine", "pluginlib", "tools"},
}
# Where Qt is not included.
NO_QT = re.compile(r"^(app/engine/|platform/src/|platform/include/|platform/nodestore/|plugins/[^/]+/src/)")


def layer(path):
    """The layer of a path relative to the root; a plug-in is "plugin:<Name>"."""
    if path.startswith("platform/"):
        return "platform"
    if path.startswith("services/"):
        return "services"
    if path.startswith("app/engine/api/"):
        return "hostapi"
    if path.startswith("app/engine/"):
        return "engine"
    if path.startswith("app/"):
        return "program"
    if path.startswith("tools/"):
        return "tools"
    m = re.match(r"plugins/([^/]+)/", path)
    if m:
        return "pluginlib" if m.group(1)[0].islower() else "plugin:" + m.group(1)
    return None


def allowed(includer, target):
    if includer.startswith("plugin:"):
        return target == includer or target in BELOW["pluginlib"]
    return target in BELOW[includer]


def sources():
    for top in CHECKED:
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def main():
    files = list(sources())
    by_name = {}
    for f in files:
        by_name.setdefault(os.path.basename(f), []).append(f)
    include = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
    faults = []
    for f in files:
        own = layer(f)
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                m = include.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                if kind == "<" and re.match(r"Q[A-Za-z]", name) and NO_QT.match(f):
                    faults.append(f"{f}:{number}: includes <{name}>: Qt stays out of this folder")
                    continue
                if kind == "<":
                    continue
                beside = os.path.normpath(os.path.join(os.path.dirname(f), name))
                if os.path.isfile(os.path.join(ROOT, beside)):
                    candidates = [beside]
                else:
                    candidates = [c for c in by_name.get(os.path.basename(name), [])
                                  if c == name or c.endswith("/" + name)]
                if not candidates or any(allowed(own, layer(c)) for c in candidates):
                    continue
                where = ", ".join(candidates)
                above = ", ".join(sorted({layer(c) for c in candidates}))
                faults.append(f'{f}:{number}: includes "{name}" ({where}): the layer {own} '
                              f"may not include {above}")
    for fault in faults:
        print("FAIL  " + fault)
    if faults:
        print(f"{len(faults)} include(s) point up or across; the layers are in ARCHITECTURE.md")
        return 1
    print(f"{len(files)} files: every include stays in its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
