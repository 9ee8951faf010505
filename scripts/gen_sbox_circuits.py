#!/usr/bin/env python3
"""Writes crypt/sbox_circuits.inc: the eight DES S-boxes as AND/OR/XOR/NOT
circuits over a generic word type, for the bit-sliced block path.

Each S-box output is decomposed over three pairs of its six inputs
(outer pair x middle pair x inner 2-variable function); every pairing of
the inputs is tried and the one with the fewest operations is kept.
Usage: gen_sbox_circuits.py > crypt/sbox_circuits.inc
"""
import itertools
import re
import sys

SBOX = [
    [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13],
    [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9],
    [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12],
    [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14],
    [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3],
    [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13],
    [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12],
    [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11],
]


def lookup(box, bits):
    """bits: the six input bits a1..a6 (a1 first); returns the 4-bit output."""
    row = bits[0] * 2 + bits[5]
    col = bits[1] * 8 + bits[2] * 4 + bits[3] * 2 + bits[4]
    return SBOX[box][row * 16 + col]


class Circuit:
    def __init__(self):
        self.lines = []
        self.memo = {}

    def op(self, text):
        if text in self.memo:
            return self.memo[text]
        name = "t%d" % len(self.lines)
        self.lines.append("W %s = %s;" % (name, text))
        self.memo[text] = name
        return name

    def and_(self, a, b):
        return self.op("%s & %s" % tuple(sorted((a, b))))

    def or_(self, a, b):
        return self.op("%s | %s" % tuple(sorted((a, b))))

    def not_(self, a):
        return self.op("~%s" % a)

    def or_all(self, terms):
        terms = sorted(terms)
        acc = terms[0]
        for t in terms[1:]:
            acc = self.or_(acc, t)
        return acc


def pair_minterm(c, x, y, value):
    """Minterm of variables (x, y) for value = 2*x + y."""
    lx = x if value & 2 else c.not_(x)
    ly = y if value & 1 else c.not_(y)
    return c.and_(lx, ly)


def pair_function(c, x, y, table):
    """Function of (x, y) with truth table bit (2*x + y); None for constant 0."""
    if table == 0:
        return None
    if table == 15:
        return "ONE"
    simple = {0b1100: x, 0b1010: y}
    if table in simple:
        return simple[table]
    if (15 - table) in simple:
        return c.not_(simple[15 - table])
    if table == 0b0110:
        return c.op("%s ^ %s" % (x, y))
    if table == 0b1001:
        return c.not_(c.op("%s ^ %s" % (x, y)))
    ones = [v for v in range(4) if table >> v & 1]
    if len(ones) == 3:
        return c.not_(pair_minterm(c, x, y, [v for v in range(4) if v not in ones][0]))
    return c.or_all([pair_minterm(c, x, y, v) for v in ones])


def build(box, order):
    """order: the six input indexes as (outer x, outer y, mid x, mid y, inner x, inner y)."""
    c = Circuit()
    names = ["a%d" % (i + 1) for i in range(6)]
    ox, oy, mx, my, ix, iy = (names[i] for i in order)
    outs = []
    for o in range(4):
        outer_terms = []
        for ov in range(4):
            mid_terms = []
            for mv in range(4):
                table = 0
                for iv in range(4):
                    bits = [0] * 6
                    for idx, v in zip(order, ((ov >> 1) & 1, ov & 1, (mv >> 1) & 1, mv & 1,
                                              (iv >> 1) & 1, iv & 1)):
                        bits[idx] = v
                    if lookup(box, bits) >> (3 - o) & 1:
                        table |= 1 << iv
                g = pair_function(c, ix, iy, table)
                if g is None:
                    continue
                m = pair_minterm(c, mx, my, mv)
                mid_terms.append(m if g == "ONE" else c.and_(m, g))
            if not mid_terms:
                continue
            f = c.or_all(mid_terms)
            outer_terms.append(c.and_(pair_minterm(c, ox, oy, ov), f))
        outs.append(c.or_all(outer_terms))
    return c, outs


def best(box):
    result = None
    for perm in itertools.permutations(range(6)):
        if perm[0] > perm[1] or perm[2] > perm[3] or perm[4] > perm[5]:
            continue
        c, outs = build(box, perm)
        if result is None or len(c.lines) < len(result[0].lines):
            result = (c, outs)
    return result


def schedule(c, outs):
    """The circuit's lines in the order the outputs need them, each output
    XORed in as soon as it is ready and the later-made operand first: fewer
    values stay live at once, so fewer spill from registers."""
    defs = {}
    for line in c.lines:
        name, expr = line[2:-1].split(" = ", 1)
        defs[name] = expr
    done, body = set(), []

    def visit(name):
        if name in done or name not in defs:
            return
        operands = re.findall(r"\bt\d+\b", defs[name])
        for operand in sorted(operands, key=lambda t: -int(t[1:])):
            visit(operand)
        done.add(name)
        body.append("W %s = %s;" % (name, defs[name]))

    for i, name in enumerate(outs):
        visit(name)
        body.append("x%d ^= %s;" % (i + 1, name))
    return body


def main():
    out = sys.stdout
    out.write("// Generated by scripts/gen_sbox_circuits.py; do not edit.\n")
    out.write("// S-box n takes its six input bits a1..a6 (a1 first) and XORs its\n")
    out.write("// four output bits (first bit first) into x1..x4.\n")
    total = 0
    for box in range(8):
        c, outs = best(box)
        total += len(c.lines)
        out.write("\n// %d operations\n" % len(c.lines))
        out.write("template <class W>\ninline void S%d(W a1, W a2, W a3, W a4, W a5, W a6, "
                  "W& x1, W& x2, W& x3, W& x4) {\n" % (box + 1))
        for line in schedule(c, outs):
            out.write("  %s\n" % line)
        out.write("}\n")
    sys.stderr.write("total operations: %d\n" % total)


if __name__ == "__main__":
    main()
