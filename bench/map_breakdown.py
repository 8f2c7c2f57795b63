#!/usr/bin/env python3
"""Where the exe's bytes come from, read from the GNU ld link map (-Wl,-Map) of the exe.

    map_breakdown.py MAP SRC_FOLDER EXE_SIZE

Prints one line with the bytes by origin (our code by source folder, the C++ runtime, the C runtime with its threads,
zlib, resources, imports, relocations, the rest: headers and alignment), then one line with the largest
members of the C++ runtime, which tell what pulled them in.
"""
import os
import re
import sys
from collections import Counter

map_file, src, exe_size = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Output sections that take room in the file (the stripped debug sections and .bss take none).
FILE_SECTIONS = {".text", ".data", ".rdata", ".eh_frame", ".idata", ".CRT", ".tls", ".rsrc", ".reloc", ".pdata", ".xdata"}

folder_of = {}
for folder in sorted(os.listdir(src)):
    path = os.path.join(src, folder)
    if os.path.isdir(path):
        for name in os.listdir(path):
            folder_of[name + ".obj"] = folder
folder_of["VelmoraSetup.cpp.obj"] = "entry"

def origin(source):
    member = re.search(r"([^/()]+)\(([^()]+)\)$", source)
    lib, obj = (member.group(1), member.group(2)) if member else ("", os.path.basename(source))
    if lib.startswith("libvelmora_") or obj in folder_of and not lib:
        return "ours:" + folder_of.get(obj, lib), obj
    if obj.endswith(".res") or ".rc." in obj:
        return "resources", obj
    if lib in ("libstdc++.a", "libsupc++.a", "libgcc.a", "libgcc_eh.a"):
        return "C++ runtime", obj
    if lib == "libz.a":
        return "zlib", obj
    if lib in ("libmingwex.a", "libmingw32.a", "libmsvcrt.a", "libmoldname.a", "libwinpthread.a", "libpthread.a") or obj.startswith("crt"):
        return "C runtime", obj
    if lib.startswith("lib") and lib.endswith(".a"):
        return "imports", lib  # the import stubs and tables of a system DLL
    return "other", obj

sizes = Counter()
runtime_members = Counter()
section = None
pending = None  # an input section name whose numbers are on the next line
entry = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
for line in open(map_file, encoding="utf-8", errors="replace"):
    line = line.rstrip("\n")
    if line.startswith("."):
        section = line.split()[0]
        pending = None
        continue
    if section not in FILE_SECTIONS:
        continue
    if section == ".rsrc" and line.startswith(" .rsrc") and "0x" not in line:
        pending = ".rsrc"
        continue
    m = re.match(r"^ (\.\S+|COMMON)\s*$", line)
    if m:
        pending = m.group(1)
        continue
    m = re.match(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$", line)
    if m:
        size, source = int(m.group(3), 16), m.group(4)
    elif pending and (m := entry.match(line)):
        size, source = int(m.group(2), 16), m.group(3)
    else:
        continue
    pending = None
    if size == 0:
        continue
    kind, obj = origin(source.strip())
    if section == ".reloc":
        kind = "relocations"
    if section == ".rsrc":
        kind = "resources"
    sizes[kind] += size
    if kind == "C++ runtime":
        runtime_members[obj] += size

kib = lambda n: f"{n / 1024:.0f}"
ours = {k[5:]: v for k, v in sizes.items() if k.startswith("ours:")}
counted = sum(sizes.values())
parts = [f"our code {kib(sum(ours.values()))} KiB (" + ", ".join(f"{k} {kib(v)}" for k, v in sorted(ours.items(), key=lambda kv: -kv[1])) + ")"]
for kind in ("C++ runtime", "C runtime", "zlib", "resources", "imports", "relocations", "other"):
    if sizes[kind]:
        parts.append(f"{kind} {kib(sizes[kind])}")
parts.append(f"headers and alignment {kib(exe_size - counted)}")
print("exe size breakdown (KiB, code + data + unwind tables, from the link map): " + "; ".join(parts))
top = ", ".join(f"{name.replace('.o', '')} {kib(n)}" for name, n in runtime_members.most_common(8))
print(f"exe size, largest C++ runtime parts (KiB): {top}")
