#!/usr/bin/env python3
"""Writes the benchmark's files: 4,000 small files (1-200 KB) and 20 large ones (4-30 MB) of
random bytes under ROOT/files, and the list ROOT/list.tsv (relative path, size, SHA-1).
The same seed gives the same files."""
import hashlib
import os
import random
import sys

root = sys.argv[1]
small = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
large = int(sys.argv[3]) if len(sys.argv) > 3 else 20
rng = random.Random(1234)
files = os.path.join(root, "files")
rows = []
for i in range(small + large):
    if i < small:
        size = rng.randint(1024, 200 * 1024)
        rel = f"objects/{i % 256:02x}/small-{i:05d}.bin"
    else:
        size = rng.randint(4 * 1024 * 1024, 30 * 1024 * 1024)
        rel = f"libraries/large-{i - small:02d}.jar.bin"
    path = os.path.join(files, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = rng.randbytes(size)
    with open(path, "wb") as f:
        f.write(data)
    rows.append((rel, size, hashlib.sha1(data).hexdigest()))
with open(os.path.join(root, "list.tsv"), "w") as f:
    for rel, size, sha in rows:
        f.write(f"{rel}\t{size}\t{sha}\n")
print(f"{len(rows)} files, {sum(r[1] for r in rows) / 1e6:.1f} MB")
