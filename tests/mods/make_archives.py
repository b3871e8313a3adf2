#!/usr/bin/env python3
"""Writes the mod archive fixtures: archives made by Python's zipfile and by
the zip tool, over one tree of mixed files."""
import os
import random
import shutil
import subprocess
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
tree = os.path.join(out, "tree")
shutil.rmtree(tree, ignore_errors=True)
rng = random.Random(1234)
files = {
    "manifest.toml": b'format_version = 1\nid = "demo"\n',
    "empty.bin": b"",
    "text/readme.txt": b"Boltrunner mod package.\n" * 400,
    "data/noise.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
    "data/runs.bin": b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(2000)),
    "data/deep/nested/palette.pal": bytes(range(256)) * 12,
    "one.txt": b"x",
}
for name, data in files.items():
    path = os.path.join(tree, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
os.makedirs(os.path.join(tree, "emptydir"), exist_ok=True)

def zipfile_archive(name, method, level=None):
    path = os.path.join(out, name)
    with zipfile.ZipFile(path, "w", compression=method, compresslevel=level) as z:
        for root, dirs, names in sorted(os.walk(tree)):
            for d in sorted(dirs):
                full = os.path.join(root, d)
                z.write(full, os.path.relpath(full, tree) + "/")
            for n in sorted(names):
                full = os.path.join(root, n)
                z.write(full, os.path.relpath(full, tree))

zipfile_archive("zipfile_deflated.nesmod", zipfile.ZIP_DEFLATED, 9)
zipfile_archive("zipfile_fast.nesmod", zipfile.ZIP_DEFLATED, 1)
zipfile_archive("zipfile_stored.nesmod", zipfile.ZIP_STORED)
for name, flags in (("ziptool.nesmod", ["-9"]), ("ziptool_stored.nesmod", ["-0"])):
    path = os.path.abspath(os.path.join(out, name))
    if os.path.exists(path):
        os.remove(path)
    if shutil.which("zip"):
        subprocess.run(["zip", "-q", "-r", "-X"] + flags + [path, "."], cwd=tree, check=True)
with open(os.path.join(out, "stamp"), "w") as f:
    f.write("ok\n")
