#!/usr/bin/env python3
"""Converts a UTF-8 text file to the Shift-JIS code page (cp932), the form
in which the program keeps its form resources. Usage: to_cp932.py IN OUT"""
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
with open(sys.argv[2], "wb") as f:
    f.write(text.encode("cp932"))
