#!/usr/bin/env python3
"""Draws the program's icons and button pictures and writes them as .ico
and .bmp files. Every picture is a few shapes on a palette canvas, so the
drawing below is their readable source. The icons hold each picture at
every size Windows asks for at common display scales, drawn from the same
shapes four times finer and averaged (32-bit, with alpha), and the first
16-colour 32 x 32 picture for old systems.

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
    """Shapes in design units (w x h of them), drawn at f pixels a unit."""

    def __init__(self, w, h, fill=CLEAR, f=1):
        self.f = f
        self.w, self.h = round(w * f), round(h * f)
        self.px = [[fill] * self.w for _ in range(self.h)]

    def block(self, x, y, c):
        """One design unit's square of pixels at pixel x, y."""
        n = max(1, round(self.f))
        for yy in range(y, y + n):
            for xx in range(x, x + n):
                if 0 <= xx < self.w and 0 <= yy < self.h:
                    self.px[yy][xx] = c

    def dot(self, x, y, c):
        self.block(round(x * self.f), round(y * self.f), c)

    def ellipse(self, cx, cy, rx, ry, c):
        f = self.f
        for y in range(self.h):
            for x in range(self.w):
                if (((x + 0.5) / f - cx) / rx) ** 2 + (((y + 0.5) / f - cy) / ry) ** 2 <= 1.0:
                    self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        self.ellipse(cx, cy, r, r, c)

    def rect(self, x0, y0, x1, y1, c):
        f = self.f
        for y in range(math.floor(y0 * f), math.floor((y1 + 1) * f)):
            for x in range(math.floor(x0 * f), math.floor((x1 + 1) * f)):
                if 0 <= x < self.w and 0 <= y < self.h:
                    self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1) * max(1, math.ceil(self.f))
        for i in range(n + 1):
            x, y = x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n
            if self.f == 1:
                x, y = round(x), round(y)
            self.dot(x, y, c)

    def arc(self, cx, cy, r, a0, a1, c):
        steps = int(r * 8 * max(1, math.ceil(self.f)))
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            x, y = cx + r * math.cos(a), cy + r * math.sin(a)
            if self.f == 1:
                x, y = round(x), round(y)
            self.dot(x, y, c)


def face(glasses, f=1):
    """A yellow face, black rim, smiling; glasses: colour of dark glasses,
    or None for closed eyes."""
    c = Canvas(32, 32, f=f)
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


def hard_hat(f=1):
    c = Canvas(32, 32, f=f)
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


def door(f=1):
    c = Canvas(16, 16, f=f)
    c.rect(3, 1, 12, 14, BLACK)
    c.rect(4, 2, 11, 14, WHITE)          # the opening
    c.line(4, 2, 8, 4, MAROON)
    c.rect(4, 3, 8, 15, MAROON)          # the door swung open
    c.line(9, 4, 9, 15, MAROON)
    c.dot(7, 9, YELLOW)
    return c


def tick(f=1):
    c = Canvas(16, 16, f=f)
    for d in range(3):
        c.line(2, 8 + d, 6, 12 + d, RED)
        c.line(6, 12 + d, 13, 3 + d, RED)
    return c


def hand(f=1):
    c = Canvas(16, 16, f=f)
    c.rect(1, 6, 8, 8, BLACK)             # the finger, pointing left
    c.rect(2, 7, 8, 7, YELLOW)
    c.rect(8, 4, 14, 12, BLACK)           # the hand
    c.rect(9, 5, 13, 11, YELLOW)
    c.line(9, 9, 13, 9, OLIVE)
    c.line(9, 11, 13, 11, OLIVE)
    return c


def bin_(f=1):
    c = Canvas(16, 16, f=f)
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


# The sizes Windows asks for: small and large icons at 100% to 200%.
SIZES = (16, 20, 24, 32, 40, 48, 64)


def smooth(draw, size):
    """The picture draw(f) makes, at size x size pixels: drawn four times
    finer, each pixel the average of its 16, transparent by the share of
    them that is clear. Rows of (r, g, b, alpha)."""
    fine = draw(4 * size / 32)
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = n = 0
            for yy in range(4 * y, 4 * y + 4):
                for xx in range(4 * x, 4 * x + 4):
                    v = fine.px[yy][xx]
                    if v != CLEAR:
                        pr, pg, pb = PALETTE16[v]
                        r, g, b, n = r + pr, g + pg, b + pb, n + 1
            row.append((r // n, g // n, b // n, n * 255 // 16) if n else (0, 0, 0, 0))
        out.append(row)
    return out


def rgba_blob(rows):
    """A 32-bit icon image: header, BGRA bits bottom-up, and the mask."""
    size = len(rows)
    bits = bytearray()
    mask = bytearray()
    mrow = ((size + 31) // 32) * 4
    for row in reversed(rows):
        line = bytearray(mrow)
        for x, (r, g, b, a) in enumerate(row):
            bits += struct.pack("<BBBB", b, g, r, a)
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(bits) + len(mask), 0, 0, 0, 0)
    return header + bits + mask


def write_ico(path, images, draw=None):
    """images: list of (canvas, bpp); draw(f): the picture at every size."""
    blobs = []
    for c, bpp in images:
        palette = PALETTE16 if bpp == 4 else palette256()
        bits, mask, pal, _ = dib(c, bpp, palette)
        header = struct.pack("<IiiHHIIiiII", 40, c.w, c.h * 2, 1, bpp, 0, len(bits) + len(mask),
                             0, 0, len(palette), 0)
        blobs.append((c.w, bpp, header + pal + bits + mask, len(palette)))
    for size in SIZES if draw else ():
        blobs.append((size, 32, rgba_blob(smooth(draw, size)), 0))
    out = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for size, bpp, blob, ncolours in blobs:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, ncolours if ncolours < 256 else 0, 0,
                           1, bpp, len(blob), offset)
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
    write_ico(os.path.join(out, "active.ico"), [(face(GREEN), 4)], lambda f: face(GREEN, f))
    write_ico(os.path.join(out, "sleep.ico"), [(face(None), 4)], lambda f: face(None, f))
    write_ico(os.path.join(out, "main.ico"), [(face(BLACK), 4), (face(BLACK), 8)],
              lambda f: face(BLACK, f))
    write_ico(os.path.join(out, "form.ico"), [(hard_hat(), 4)], hard_hat)
    # Button pictures at 100%, and drawn again for 150% and 200%.
    for name, draw in (("door", door), ("tick", tick), ("hand", hand), ("bin", bin_)):
        write_glyph_bmp(os.path.join(out, name + ".bmp"), draw())
        for size in (24, 32):
            write_glyph_bmp(os.path.join(out, "%s%d.bmp" % (name, size)), draw(size / 16))


if __name__ == "__main__":
    main()
