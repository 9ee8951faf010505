#!/usr/bin/python3
"""Writes tests/support/protected_store_vectors.h: a protected store made from the
format as the README lays it out, by PyNaCl (python3-nacl) rather than by the
program, with fixed salts and nonces. Run it again only when the format
changes; never edit its output by hand."""
import struct
import sys

from nacl import bindings, pwhash

MAGIC = b"TAVRINPS"


def wrap(kind, fields, store_key, kek, nonce):
    ad = MAGIC + bytes([kind]) + fields
    return nonce + bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(store_key, ad, nonce, kek)


def passphrase_slot(passphrase, passes, memory_kib, salt, nonce, store_key):
    kek = pwhash.argon2id.kdf(32, passphrase, salt, opslimit=passes, memlimit=memory_kib * 1024)
    fields = struct.pack("<II", passes, memory_kib) + salt
    return 1, fields + wrap(1, fields, store_key, kek, nonce)


def entries(records):
    out = struct.pack("<I", len(records))
    for name, master, sub in records:
        body = b"".join(bytes([len(f)]) + f for f in (name, master, sub))
        out += bytes([1]) + struct.pack("<H", len(body)) + body
    return out + b"\0" * (-len(out) % 256)


def store(slots, records, store_key, nonce):
    head = MAGIC + struct.pack("<HB", 1, len(slots))
    for kind, body in slots:
        head += bytes([kind]) + struct.pack("<H", len(body)) + body
    ad = head + nonce
    return ad + bindings.crypto_aead_xchacha20poly1305_ietf_encrypt(entries(records), ad, nonce, store_key)


def main():
    store_key = bytes(range(0x40, 0x60))
    records = [
        (b"alpha", b"master-1", b""),
        ("日本語".encode("cp932"), b"0123456789abcdef", b"sub"),
        (b"zeta", b"k", b"\x81\x40\x82\xa0"),
    ]
    slots = [
        # the cheapest cost, and a dearer one: each opens only when its own
        # passes and memory are the ones used
        passphrase_slot(b"correct horse", 1, 8, bytes(range(16)), bytes(range(100, 124)), store_key),
        passphrase_slot("battery staple é".encode(), 4, 1024, bytes(range(16, 32)), bytes(range(124, 148)), store_key),
    ]
    data = store(slots, records, store_key, bytes(range(200, 224)))
    lines = ["// Made by tests/data/make_protected_store.py (PyNaCl, from the README's layout); do not edit.",
             "#pragma once", "", "namespace tavrin::testing {", "",
             "// Passphrase slot 1: \"correct horse\" (1 pass, 8 KiB); slot 2: \"battery staple \\u00e9\"",
             "// as UTF-8 (4 passes, 1 MiB). Entries: alpha, a Shift-JIS name, zeta.",
             "inline constexpr const char* kProtectedStoreHex ="]
    hexed = data.hex()
    for i in range(0, len(hexed), 96):
        lines.append('    "' + hexed[i:i + 96] + '"')
    lines[-1] += ";"
    lines += ["", "}  // namespace tavrin::testing", ""]
    sys.stdout.write("\n".join(lines))


main()
