#!/usr/bin/env python3
"""Every path a README or ARCHITECTURE.md writes in backticks names a file
or folder of the tree, so that the maps stay true as code moves.

A span is taken for a path when it has a '/' or ends in a source file's
extension, and holds no blank, no call and nothing of a command line or an
address. It may leave out the folders above it (`data/RuntimeServerData.h`)
and a file's extension (`plugins/PluginGate`); a member after "::" is not
looked at. What the build makes is written from `build/` (or the build folder
of its lane, `build-fuzz/`) and not looked for; a '*' matches as in a shell. Paths outside the tree (`/proc/...`,
`~/.config/...`) are not looked at. Fenced code blocks are passed over.

usage: check_doc_paths.py SOURCE_DIR
"""
import fnmatch
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
# Folders of the root that hold no source: build folders and VCS data.
SKIP_TOP = re.compile(r"^(build.*|\.git|\.cache)$")
FILE_EXTENSIONS = (".h", ".hpp", ".cpp", ".c", ".md", ".cmake", ".sh", ".py", ".html", ".txt", ".ui", ".qrc", ".rc")
# Blanks, calls, command lines, addresses, Qt resources (":/"), paths from
# the system's root or a home, and placeholders (`DIR/registry.db`).
NOT_A_PATH = re.compile(r"""[\s()<>"'=%@,;{}\[\]|]|://|^[-/~$.:]|(^|/)[A-Z][A-Z_]+(/|$)""")
# What the build makes: its folders (build/, build-asan/, build-fuzz/).
BUILT = re.compile(r"^build(-[a-z]+)?(/|$)")


def tree():
    """Every file and folder under the root, as relative paths."""
    paths = set()
    for folder, dirs, files in os.walk(ROOT):
        rel = os.path.relpath(folder, ROOT)
        if rel == ".":
            dirs[:] = [d for d in dirs if not SKIP_TOP.match(d)]
            rel = ""
        for name in dirs + files:
            paths.add(os.path.join(rel, name) if rel else name)
    return paths


def documents(paths):
    for p in sorted(paths):
        name = os.path.basename(p)
        if name == "README.md" or p == "ARCHITECTURE.md":
            if not p.startswith(("tests/fixtures/", "fuzz/corpus/")):
                yield p


def spans(text):
    """(line, span) of each backticked span outside fenced blocks."""
    fenced = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        for m in re.finditer(r"(`+)(.+?)\1", line):
            yield number, m.group(2).strip()


def is_path(span):
    if "::" in span:
        span = span.split("::")[0]
    if not span or NOT_A_PATH.search(span):
        return None
    if "/" in span or span.lower().endswith(FILE_EXTENSIONS):
        return span.rstrip("/")
    return None


class Tree:
    def __init__(self, paths):
        self.paths = paths
        # Each path's tails (a/b/c: c, b/c, a/b/c), with and without a file's extension.
        self.tails = set()
        for p in paths:
            parts = p.split("/")
            for i in range(len(parts)):
                tail = "/".join(parts[i:])
                self.tails.add(tail)
                stem, ext = os.path.splitext(tail)
                if ext and not os.path.isdir(os.path.join(ROOT, p)):
                    self.tails.add(stem)

    def has(self, path):
        if "*" in path or "?" in path:
            return any(fnmatch.fnmatch(t, path) for t in self.tails)
        return path in self.tails


def main():
    paths = tree()
    known = Tree(paths)
    faults = []
    looked = 0
    for doc in documents(paths):
        with open(os.path.join(ROOT, doc), encoding="utf-8") as f:
            text = f.read()
        for number, span in spans(text):
            path = is_path(span)
            if path is None or BUILT.match(path):
                continue
            looked += 1
            if not known.has(path):
                faults.append(f"{doc}:{number}: `{span}` names no file or folder of the tree")
    for fault in faults:
        print("FAIL  " + fault)
    if faults:
        print(f"{len(faults)} path(s) in the documents name nothing; what the build makes is written from build/")
        return 1
    print(f"{looked} paths in the documents, each names a file or folder of the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
