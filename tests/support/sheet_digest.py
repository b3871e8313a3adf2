"""Prints SHA-256(SHA-256(sheet) + SHA-256(small)) in hex to a file:
sheet_digest.py SHEET SMALL OUT"""
import hashlib
import sys

parts = b"".join(hashlib.sha256(open(p, "rb").read()).digest() for p in sys.argv[1:3])
with open(sys.argv[3], "w") as f:
    f.write(hashlib.sha256(parts).hexdigest())
