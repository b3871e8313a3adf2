#!/usr/bin/env python3
"""Draws Ironrook's art sheet (466 x 602) and small image (26 x 29) as PNG
files of fixed sizes (44,372 and 515 bytes, padded with an ancillary chunk).
Deterministic, standard library only.

    make_art.py SHEET.png SMALL.png [--variant NAME]

Variants (for tests; the sheet stays 44,372 bytes):
    five-colours  one figure colour replaced by another in the scanned poses
    narrow        a 465-pixel-wide sheet
    small-near    every small-image colour two steps off in one channel
    small-far     one small-image pixel four steps off in one channel
"""
import struct
import sys
import zlib

SHEET_W, SHEET_H, SHEET_BYTES = 466, 602, 44372
SMALL_W, SMALL_H, SMALL_BYTES = 26, 29, 515

KEY1 = (255, 0, 255)
KEY2 = (0, 255, 255)
OUTLINE = (24, 22, 40)
BODY = (48, 96, 200)
LIGHT = (136, 176, 248)
EYE = (248, 216, 48)
GREY = (128, 132, 144)
RED = (200, 48, 40)
STRAY = (40, 200, 72)  # only in rows the loader takes from pose 0

# Pose rectangles: x, y, width, height (pose 15 comes from the small image).
POSES = [
    (60, 270, 24, 32), (85, 270, 24, 32), (110, 270, 24, 32), (135, 270, 24, 32),
    (160, 270, 32, 32), (51, 336, 32, 32), (193, 270, 32, 32), (226, 270, 24, 32),
    (251, 278, 32, 24), (317, 270, 32, 32), (350, 270, 32, 32), (383, 278, 32, 24),
    (416, 270, 32, 32), (284, 270, 32, 32), (284, 270, 32, 32), None,
    (67, 303, 24, 32), (67, 303, 24, 32), (99, 303, 26, 32), (132, 303, 26, 32),
    (1, 311, 32, 24), (2, 270, 6, 32), (35, 270, 24, 32), (9, 270, 25, 32),
    (165, 303, 24, 32), (165, 303, 24, 32), (193, 303, 30, 32), (223, 303, 32, 29),
    (256, 303, 32, 32), (289, 303, 32, 32), (322, 303, 32, 32), (110, 270, 24, 32),
    (135, 270, 24, 32),
]


def robot(w, h, pose):
    """The figure as rows of colours (None: background)."""
    img = [[None] * w for _ in range(h)]

    def rect(x0, y0, x1, y1, fill, border=OUTLINE):
        for y in range(max(0, y0), min(h, y1 + 1)):
            for x in range(max(0, x0), min(w, x1 + 1)):
                edge = y in (y0, y1) or x in (x0, x1)
                img[y][x] = border if edge and border else fill

    if w < 8:  # the shield: a plate
        rect(0, 2, w - 1, h - 3, LIGHT)
        for y in range(6, h - 6):
            img[y][w // 2] = BODY
        return img
    cx = w // 2
    head_h = max(6, h * 3 // 10)
    rect(cx - w // 4, 1, cx + w // 4 - 1, head_h, LIGHT)
    img[head_h // 2][cx - 2] = EYE
    img[head_h // 2][cx + 1] = EYE
    img[0][cx] = RED  # antenna tip
    body_top, body_bottom = head_h + 1, h * 7 // 10
    rect(cx - w // 3, body_top, cx + w // 3 - 1, body_bottom, BODY)
    img[(body_top + body_bottom) // 2][cx] = RED
    swing = (pose % 4) - 1
    for side, leg_x in ((-1, cx - w // 6), (1, cx + w // 6 - 1)):
        shift = swing * side if pose % 2 else 0
        for y in range(body_bottom + 1, h - 1):
            x = leg_x + (shift if y > (body_bottom + h) // 2 else 0)
            if 0 <= x < w:
                img[y][x] = GREY
                if 0 <= x + side < w:
                    img[y][x + side] = OUTLINE
    arm_y = body_top + 2 + (pose % 3)
    for x in range(cx + w // 3, min(w, cx + w // 3 + 2 + pose % 5)):
        if arm_y < h:
            img[arm_y][x] = GREY
    return img


def png(width, height, rows, colour_type, target, palette=None):
    """rows: lists of bytes per row (palette indices or RGBA)."""
    raw = b"".join(b"\x00" + bytes(r) for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    depth = 8
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
    if palette:
        head += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    body = chunk(b"IDAT", zlib.compress(raw, 9))
    end = chunk(b"IEND", b"")
    pad = target - len(head) - len(body) - len(end) - 12
    if pad < 0:
        sys.exit("make_art.py: image too large for %d bytes" % target)
    return head + body + chunk(b"paDd", b"\x00" * pad) + end


def sheet(variant):
    width = SHEET_W - 1 if variant == "narrow" else SHEET_W
    px = [[KEY1] * width for _ in range(SHEET_H)]
    for pose, r in enumerate(POSES):
        if not r:
            continue
        x0, y0, w, h = r
        fig = robot(w, h, pose)
        for y in range(h):
            for x in range(w):
                if fig[y][x]:
                    px[y0 + y][x0 + x] = fig[y][x]
        if pose == 1:  # rows from 20 down are pose 0's (poses 2 and 3 share 31 and 32)
            for y in range(20, h, 3):
                px[y0 + y][x0 + 1] = STRAY
    # a second key colour: its reference pixel and a hole in pose 12
    if width > 465:
        px[269][465] = KEY2
    px[270 + 20][416 + 10] = KEY2
    if variant == "five-colours":
        for r in POSES:
            if r:
                x0, y0, w, h = r
                for y in range(y0, y0 + h):
                    for x in range(x0, x0 + w):
                        if px[y][x] == GREY:
                            px[y][x] = BODY
    # portrait: a face at (274, 197)
    for y in range(16):
        for x in range(16):
            corner = (x in (0, 15)) and (y in (0, 15))
            px[197 + y][274 + x] = KEY1 if corner else LIGHT if 2 < y < 13 and 2 < x < 13 else OUTLINE
    px[197 + 6][274 + 5] = EYE
    px[197 + 6][274 + 10] = EYE
    px[197 + 10][274 + 7] = (220, 120, 60)
    colours = []
    for row in px:
        for c in row:
            if c not in colours:
                colours.append(c)
    rows = [[colours.index(c) for c in row] for row in px]
    return png(width, SHEET_H, rows, 3, SHEET_BYTES, colours)


def small(variant):
    fig = robot(SMALL_W, SMALL_H, 15)
    rows = []
    for y in range(SMALL_H):
        row = []
        for x in range(SMALL_W):
            c = fig[y][x]
            if c is None:
                row += [0, 0, 0, 0]
                continue
            r, g, b = c
            if variant == "small-near":
                r = r + 2 if r < 250 else r - 2
            elif variant == "small-far" and (x, y) == (SMALL_W // 2, 0):
                g = g + 4 if g < 250 else g - 4
            else:  # within squared distance 12 of the sheet's colour
                b = b + 2 if b < 250 else b - 2
                g = g + 2 if g < 250 else g - 2
            row += [r, g, b, 255]
        rows.append(row)
    return png(SMALL_W, SMALL_H, rows, 6, SMALL_BYTES)


def main():
    args = sys.argv[1:]
    variant = ""
    if "--variant" in args:
        at = args.index("--variant")
        variant = args[at + 1]
        del args[at:at + 2]
    if len(args) != 2:
        sys.exit(__doc__)
    for path, data in ((args[0], sheet(variant)), (args[1], small(variant))):
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        import os
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()
