#!/usr/bin/env python3
"""The shared library exports exactly the names its public headers mark with
WBEMBRISMI_EXPORT: nothing missing, nothing extra (no C or C++ library name)."""
import pathlib
import re
import subprocess
import sys

lib, src = sys.argv[1], pathlib.Path(sys.argv[2])
declared = set()
decl = re.compile(r"WBEMBRISMI_EXPORT\b([^;{]*?)\b([A-Za-z_][A-Za-z0-9_]*)\s*(\(|\[|;|=)", re.S)
for header in sorted(src.glob("*/include/wbembrismi/*.h")) + sorted(src.glob("include/wbembrismi/*.h")):
    text = re.sub(r"/\*.*?\*/", " ", header.read_text(), flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"^\s*#.*$", " ", text, flags=re.M)
    for m in decl.finditer(text):
        if m.group(0).startswith("WBEMBRISMI_EXPORT_H"):
            continue
        declared.add(m.group(2))
declared.discard("WBEMBRISMI_EXPORT")

out = subprocess.run(["nm", "-D", "--defined-only", lib], check=True,
                     capture_output=True, text=True).stdout
exported = set()
for line in out.splitlines():
    parts = line.split()
    if len(parts) >= 3 and parts[1] in "TDBRVWiu":
        name = parts[2].split("@")[0]
        exported.add(name)
exported -= {"_init", "_fini", "_edata", "_end", "__bss_start"}
# Sanitizer builds add names of their own.
exported = {n for n in exported if not n.startswith(("__odr_asan", "__asan", "__ubsan", "__tsan", "__sanitizer"))}

missing = sorted(declared - exported)
extra = sorted(exported - declared)
for name in missing:
    print("declared but not exported:", name)
for name in extra:
    print("exported but not declared:", name)
ok = not missing and not extra
print(f"{len(declared)} names; {'1 passed, 0 failed' if ok else '0 passed, 1 failed'}")
sys.exit(0 if ok else 1)
