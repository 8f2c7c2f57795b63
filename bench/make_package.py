#!/usr/bin/env python3
"""Makes the benchmark package: a ~30 MB zip shaped like a runtime package.

One 21 MiB installer of random bytes (already compressed, as a real installer is), and 400 small
text-like files (about 16 MiB before deflate) that compress about 3:1. Deterministic.
"""
import random
import sys
import zipfile

rng = random.Random(20240601)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10))) for _ in range(4000)]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("jre-7u60-windows-x64.exe", rng.randbytes(21 * 1024 * 1024))
    for i in range(400):
        size = 40 * 1024
        text = bytearray()
        while len(text) < size:
            text += b" ".join(rng.choice(words) for _ in range(12)) + b"\r\n"
        z.writestr(f"jre/lib/part{i:03}/file{i:03}.txt", bytes(text[:size]))
