#!/usr/bin/env python3
"""Draws the program's icons and button pictures and writes them as .ico
and .bmp files. Every picture is a few shapes on a palette canvas, so the
drawing below is their readable source.

Usage: draw_pictures.py OUTPUT_FOLDER
"""
import math
import os
import struct
import sys

# The 16 colours of the standard Windows palette.
PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW, BLUE, \
    FUCHSIA, AQUA, WHITE = range(16)
CLEAR = -1  # transparent


class Canvas:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(self.h):
            for x in range(self.w):
                if ((x + 0.5 - cx) / rx) ** 2 + ((y + 0.5 - cy) / ry) ** 2 <= 1.0:
                    self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        self.ellipse(cx, cy, r, r, c)

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.dot(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def arc(self, cx, cy, r, a0, a1, c):
        steps = int(r * 8)
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            self.dot(round(cx + r * math.cos(a)), round(cy + r * math.sin(a)), c)


def face(glasses):
    """A yellow face, black rim, smiling; glasses: colour of dark glasses,
    or None for closed eyes."""
    c = Canvas(32, 32)
    c.disc(16, 16, 15, BLACK)
    c.disc(16, 16, 14, YELLOW)
    c.arc(16, 17, 8, 30, 150, BLACK)  # the smile
    if glasses is None:
        c.arc(10, 11, 3, 20, 160, BLACK)
        c.arc(22, 11, 3, 20, 160, BLACK)
    else:
        c.rect(5, 10, 27, 10, BLACK)       # the bar
        c.ellipse(10.5, 13, 5, 3.5, BLACK)
        c.ellipse(21.5, 13, 5, 3.5, BLACK)
        c.ellipse(10.5, 13, 4, 2.5, glasses)
        c.ellipse(21.5, 13, 4, 2.5, glasses)
        c.dot(8, 12, WHITE)
        c.dot(19, 12, WHITE)
    return c


def hard_hat():
    c = Canvas(32, 32)
    c.ellipse(16, 17, 13, 11, BLACK)
    c.ellipse(16, 17, 12, 10, YELLOW)
    c.rect(0, 17, 31, 31, CLEAR)         # keep the dome
    c.rect(1, 17, 30, 20, BLACK)         # the brim
    c.rect(2, 18, 29, 19, YELLOW)
    c.rect(15, 7, 17, 17, OLIVE)         # the ridge
    # a spanner across the lower half
    c.line(6, 29, 20, 22, GREY)
    c.line(6, 30, 20, 23, GREY)
    c.line(7, 30, 21, 23, SILVER)
    c.disc(22.5, 22, 3.5, GREY)
    c.disc(23.5, 21, 1.5, CLEAR)
    return c


def door():
    c = Canvas(16, 16)
    c.rect(3, 1, 12, 14, BLACK)
    c.rect(4, 2, 11, 14, WHITE)          # the opening
    c.line(4, 2, 8, 4, MAROON)
    c.rect(4, 3, 8, 15, MAROON)          # the door swung open
    c.line(9, 4, 9, 15, MAROON)
    c.dot(7, 9, YELLOW)
    return c


def tick():
    c = Canvas(16, 16)
    for d in range(3):
        c.line(2, 8 + d, 6, 12 + d, RED)
        c.line(6, 12 + d, 13, 3 + d, RED)
    return c


def hand():
    c = Canvas(16, 16)
    c.rect(1, 6, 8, 8, BLACK)             # the finger, pointing left
    c.rect(2, 7, 8, 7, YELLOW)
    c.rect(8, 4, 14, 12, BLACK)           # the hand
    c.rect(9, 5, 13, 11, YELLOW)
    c.line(9, 9, 13, 9, OLIVE)
    c.line(9, 11, 13, 11, OLIVE)
    return c


def bin_():
    c = Canvas(16, 16)
    c.rect(3, 3, 12, 4, BLACK)            # the lid
    c.rect(6, 1, 9, 2, BLACK)
    c.rect(4, 5, 11, 14, BLACK)           # the body
    c.rect(5, 5, 10, 13, SILVER)
    for x in (6, 8, 10):
        c.line(x, 6, x, 12, GREY)
    return c


def grey_of(c):
    """The disabled form: shapes in grey with a white shadow."""
    g = Canvas(c.w, c.h)
    for y in range(c.h):
        for x in range(c.w):
            if c.px[y][x] not in (CLEAR, WHITE) and x + 1 < c.w and y + 1 < c.h:
                g.px[y + 1][x + 1] = WHITE
    for y in range(c.h):
        for x in range(c.w):
            if c.px[y][x] not in (CLEAR, WHITE):
                g.px[y][x] = GREY
    return g


def palette256():
    """16 standard colours, then a 6x6x6 cube and greys."""
    p = list(PALETTE16)
    for r in range(6):
        for g in range(6):
            for b in range(6):
                p.append((r * 51, g * 51, b * 51))
    while len(p) < 256:
        v = (len(p) - 232) * 10
        p.append((v, v, v))
    return p[:256]


def dib(c, bpp, palette):
    """BITMAPINFOHEADER, palette, colour bits and (for icons) the mask."""
    w, h = c.w, c.h
    row = ((w * bpp + 31) // 32) * 4
    bits = bytearray()
    for y in reversed(range(h)):
        line = bytearray(row)
        for x in range(w):
            v = c.px[y][x]
            v = 0 if v == CLEAR else v
            if bpp == 4:
                line[x // 2] |= v << (4 if x % 2 == 0 else 0)
            else:
                line[x] = v
        bits += line
    mrow = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(h)):
        line = bytearray(mrow)
        for x in range(w):
            if c.px[y][x] == CLEAR:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    return bits, mask, pal, row


def write_ico(path, images):
    """images: list of (canvas, bpp)."""
    blobs = []
    for c, bpp in images:
        palette = PALETTE16 if bpp == 4 else palette256()
        bits, mask, pal, _ = dib(c, bpp, palette)
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, bpp, 0, len(bits) + len(mask),
                             0, 0, len(palette), 0)
        blobs.append((c, bpp, header + pal + bits + mask, len(palette)))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for c, bpp, blob, ncolours in blobs:
        out += struct.pack("<BBBBHHII", c.w, c.h, ncolours if ncolours < 256 else 0, 0, 1, bpp,
                           len(blob), offset)
        offset += len(blob)
    for _, _, blob, _ in blobs:
        out += blob
    open(path, "wb").write(out)


def write_glyph_bmp(path, c):
    """A button picture: the normal and the grey form side by side, on
    fuchsia, the colour that the button leaves transparent."""
    both = Canvas(c.w * 2, c.h, FUCHSIA)
    g = grey_of(c)
    for y in range(c.h):
        for x in range(c.w):
            if c.px[y][x] != CLEAR:
                both.px[y][x] = c.px[y][x]
            if g.px[y][x] != CLEAR:
                both.px[y][c.w + x] = g.px[y][x]
    bits, _, pal, _ = dib(both, 4, PALETTE16)
    info = struct.pack("<IiiHHIIiiII", 40, both.w, both.h, 1, 4, 0, len(bits), 0, 0, 16, 0)
    offset = 14 + len(info) + len(pal)
    out = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset) + info + pal + bits
    open(path, "wb").write(out)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_ico(os.path.join(out, "active.ico"), [(face(GREEN), 4)])
    write_ico(os.path.join(out, "sleep.ico"), [(face(None), 4)])
    write_ico(os.path.join(out, "main.ico"), [(face(BLACK), 4), (face(BLACK), 8)])
    write_ico(os.path.join(out, "form.ico"), [(hard_hat(), 4)])
    for name, pic in (("door", door()), ("tick", tick()), ("hand", hand()), ("bin", bin_())):
        write_glyph_bmp(os.path.join(out, name + ".bmp"), pic)


if __name__ == "__main__":
    main()
