#!/usr/bin/env python3
"""Fails on an #include against the direction of the folders' layers.

Usage: check_layers.py SOURCE_DIR [LAYERS_FILE], or check_layers.py --self-test
The layers and the remaining exceptions are data, in tools/layers.txt.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read_layers(path):
    uses, exceptions, errors = {}, {}, []
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip() if not raw.lstrip().startswith("except") else raw.strip()
        if not line:
            continue
        where = f"{path}:{number}"
        if line.startswith("except "):
            m = re.match(r"except\s+(\S+)\s*->\s*(\S+?):\s*(\S.*)$", line)
            if not m:
                errors.append(f"{where}: an exception reads 'except FOLDER -> HEADER: reason'")
                continue
            exceptions[(m.group(1), m.group(2))] = where
            continue
        folder, sep, rest = line.partition(":")
        if not sep or folder.strip() in uses:
            errors.append(f"{where}: a layer reads 'FOLDER: USED...', each folder once")
            continue
        uses[folder.strip()] = rest.split()
    for folder, used in uses.items():
        for u in used:
            if u not in uses:
                errors.append(f"{path}: {folder} uses {u}, which is not a layer")
    return uses, exceptions, errors


def below(uses):
    """Each folder's allowed folders (itself and everything it reaches), or a loop."""
    reach = {}

    def visit(folder, stack):
        if folder in stack:
            raise ValueError(" -> ".join(stack + [folder]))
        if folder not in reach:
            seen = {folder}
            for u in uses.get(folder, []):
                seen |= visit(u, stack + [folder])
            reach[folder] = seen
        return reach[folder]

    for folder in uses:
        visit(folder, [])
    return reach


def owner(path, folders):
    """The deepest layer folder holding a file path (relative, with slashes)."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and "/" not in path[len(folder) + 1:]:
            best = folder
    return best


def check(src, layers):
    """Prints what breaks the layers under src; returns 1 when anything does."""
    uses, exceptions, errors = read_layers(layers)
    try:
        reach = below(uses)
    except ValueError as loop:
        print(f"{layers}: the layers loop: {loop}")
        return 1
    used_exceptions = set()
    for folder in sorted(uses):
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = f"{folder}/{name}"
            for number, text in enumerate(open(os.path.join(root, name), encoding="utf-8"), 1):
                m = INCLUDE.match(text)
                if not m:
                    continue
                header = m.group(2)
                target = owner(header, uses)
                if target is None:
                    if m.group(1) == '"' and "/" in header:
                        errors.append(f"{rel}:{number}: includes {header}, in no layer")
                    continue
                if target in reach[folder]:
                    continue
                key = (folder, header)
                if key in exceptions:
                    used_exceptions.add(key)
                    continue
                errors.append(f"{rel}:{number}: {folder} may not include {header} ({target} is not below it)")
    for key, where in sorted(exceptions.items(), key=lambda kv: kv[1]):
        if key not in used_exceptions:
            errors.append(f"{where}: the exception {key[0]} -> {key[1]} is no longer needed: remove it")
    for e in errors:
        print(e)
    if not errors:
        print(f"layers: {len(uses)} folders, {len(exceptions)} exceptions left")
    return 1 if errors else 0


# Small trees and whether the check passes on them: (layers, files, passes).
SELF_TESTS = [
    ("low:\nhigh: low\n", {"high/a.cpp": '#include "low/b.h"\n'}, True),
    ("low:\nhigh: low\n", {"low/b.h": '#include "high/a.h"\n'}, False),
    ("low:\nhigh: low\n", {"low/b.h": "#include <high/a.h>\n"}, False),
    ("low:\nhigh: low\ntop: high\n", {"top/t.cpp": '#include "low/b.h"\n'}, True),
    ("low:\nhigh:\n", {"high/a.cpp": '#include "low/b.h"\n'}, False),
    ("low:\nhigh: low\nexcept low -> high/a.h: why\n", {"low/b.h": '#include "high/a.h"\n'}, True),
    ("low:\nhigh: low\nexcept low -> high/a.h: why\n", {"low/b.h": '#include "low/c.h"\n'}, False),
    ("low: high\nhigh: low\n", {}, False),
    ("low:\n", {"low/b.cpp": '#include "nowhere/x.h"\n#include <vector>\n#include "b.h"\n'}, False),
    ("low:\n", {"low/b.cpp": '#include <sys/types.h>\n#include "b.h"\n'}, True),
]


def self_test():
    import io
    import tempfile
    from contextlib import redirect_stdout
    failed = 0
    for number, (layers, files, passes) in enumerate(SELF_TESTS):
        with tempfile.TemporaryDirectory() as src:
            for rel, text in files.items():
                os.makedirs(os.path.join(src, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(src, rel), "w", encoding="utf-8") as f:
                    f.write(text)
            with open(os.path.join(src, "layers.txt"), "w", encoding="utf-8") as f:
                f.write(layers)
            out = io.StringIO()
            with redirect_stdout(out):
                status = check(src, os.path.join(src, "layers.txt"))
            if (status == 0) != passes:
                failed += 1
                print(f"case {number}: expected {'pass' if passes else 'failure'}, got:\n{out.getvalue()}")
    print(f"self-test: {len(SELF_TESTS) - failed} of {len(SELF_TESTS)} cases as expected")
    return 1 if failed else 0


def main():
    if sys.argv[1:2] == ["--self-test"]:
        return self_test()
    src = sys.argv[1] if len(sys.argv) > 1 else "."
    layers = sys.argv[2] if len(sys.argv) > 2 else os.path.join(src, "tools", "layers.txt")
    return check(src, layers)


if __name__ == "__main__":
    sys.exit(main())
