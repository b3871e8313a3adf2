"""Writes a header with the CRC-32 of the donor fixture's PRG (after the
16-byte header): fixture_crc.py <image.nes> <out.h>"""
import os
import sys
import zlib

with open(sys.argv[1], "rb") as f:
    prg = f.read()[16:]
text = "// Generated from the donor fixture.\n#pragma once\n#define BK4_FIXTURE_PRG_CRC32 0x%08Xu\n" % zlib.crc32(prg)
tmp = sys.argv[2] + ".tmp"
with open(tmp, "w") as f:
    f.write(text)
os.replace(tmp, sys.argv[2])
