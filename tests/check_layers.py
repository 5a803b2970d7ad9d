#!/usr/bin/env python3
"""The layer rule: a file of one layer includes no internal header of
another layer and no public header of a higher layer; the toolkit
(runtime/kit/wbr/) and include/wbembrismi/export.h serve every layer.
Public header names are unique across layers (all are included as
"wbembrismi/NAME.h").

usage: check_layers.py SOURCE_DIR LAYER=DIR[,DIR]... (lowest layer first)"""
import pathlib
import re
import sys

src = pathlib.Path(sys.argv[1])
layers = []  # (name, [dirs]) lowest first
for spec in sys.argv[2:]:
    name, dirs = spec.split("=", 1)
    layers.append((name, [d for d in dirs.split(",") if d]))
rank = {}
folder_layer = {}
for i, (name, dirs) in enumerate(layers):
    rank[name] = i
    for d in dirs:
        folder_layer[d] = name

problems = []
public = {}  # header name -> layer
for name, dirs in layers:
    for d in dirs:
        for h in sorted((src / d / "include" / "wbembrismi").glob("*.h")):
            if h.name in public:
                problems.append(f"public header {h.name} is in layers {public[h.name]} and {name}")
            else:
                public[h.name] = name
for h in sorted((src / "include" / "wbembrismi").glob("*.h")):
    if h.name in public:
        problems.append(f"public header {h.name} is also in include/wbembrismi")

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
checked = 0
for name, dirs in layers:
    for d in dirs:
        base = src / d
        for f in sorted(base.rglob("*")):
            if f.suffix not in (".h", ".c", ".cpp") or not f.is_file():
                continue
            rel = f.relative_to(src)
            if rel.parts[:2] == ("runtime", "kit"):
                continue  # the toolkit: shared by all, checked as the runtime's below
            checked += 1
            for inc in include.findall(f.read_text(errors="replace")):
                if inc.startswith("wbr/"):
                    if not (src / "runtime" / "kit" / inc).is_file():
                        problems.append(f"{rel}: {inc} is not in the toolkit")
                    continue
                if inc.startswith("wbembrismi/"):
                    hn = inc.split("/", 1)[1]
                    owner = public.get(hn)
                    if owner is not None and rank[owner] > rank[name]:
                        problems.append(f"{rel}: public header {inc} of the higher layer {owner}")
                    continue
                # Internal headers: beside the file, or in a folder of the
                # same layer; another layer's folder breaks the rule.
                if (f.parent / inc).is_file():
                    target = (f.parent / inc).resolve().relative_to(src.resolve())
                else:
                    found = [dd for dd in folder_layer if (src / dd / inc).is_file()]
                    if not found:
                        continue  # a system or generated header
                    target = pathlib.Path(found[0]) / inc
                owner = folder_layer.get(target.parts[0])
                if owner is not None and owner != name:
                    problems.append(f"{rel}: internal header {target} of the layer {owner}")

# The toolkit itself includes only the runtime's public headers.
for f in sorted((src / "runtime" / "kit").rglob("*.h")):
    for inc in include.findall(f.read_text()):
        if inc.startswith("wbembrismi/") and public.get(inc.split("/", 1)[1]) not in ("runtime", None):
            problems.append(f"{f.relative_to(src)}: {inc} is not a runtime header")

for p in problems:
    print(p)
ok = not problems
print(f"{checked} files; {'1 passed, 0 failed' if ok else '0 passed, 1 failed'}")
sys.exit(0 if ok else 1)
