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


def string8(field):
    return bytes([len(field)]) + field


def body_of(record):
    """An entry's kind and body: (name, master, sub) for a name and two keys,
    ("pair", name, identity, [(name, key)...]) for an age key pair,
    ("passphrase", name, passphrase) for an age passphrase."""
    if record[0] == "pair":
        _, name, identity, recipients = record
        return 2, (string8(name) + string8(identity) + struct.pack("<H", len(recipients)) +
                   b"".join(string8(n) + string8(k) for n, k in recipients))
    if record[0] == "passphrase":
        _, name, passphrase = record
        return 3, string8(name) + struct.pack("<H", len(passphrase)) + passphrase
    return 1, b"".join(string8(f) for f in record)


def entries(records):
    out = struct.pack("<I", len(records))
    for record in records:
        kind, body = body_of(record)
        out += bytes([kind]) + struct.pack("<H", len(body)) + body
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
    # Age entries, their keys made by Debian's age-keygen.
    age_records = [
        (b"keys", b"m", b""),
        ("pair", "自分".encode("cp932"), b"AGE-SECRET-KEY-1UGFZU8GG44UAGXVDDUN4LCPEDRAPM5NXWT9KG3JJ5QEL90WHJXRS28VT53",
         [("Aiko 愛子".encode(), b"age17z80v0qrykzaq3ycn70tmfltyufq9vkxldg2c5n2yn2m935gfqhqx63ke3"),
          (b"", b"age1rmqwyk0yg532u83vlvjftp352en8m7rvdwup7cul94ztucvfxytqexrqq0")]),
        ("passphrase", b"team", "correct horse é".encode()),
    ]
    age_data = store([slots[0]], age_records, store_key, bytes(range(1, 25)))
    lines = ["// Made by tests/data/make_protected_store.py (PyNaCl, from the README's layout); do not edit.",
             "#pragma once", "", "namespace tavrin::testing {", "",
             "// Passphrase slot 1: \"correct horse\" (1 pass, 8 KiB); slot 2: \"battery staple \\u00e9\"",
             "// as UTF-8 (4 passes, 1 MiB). Entries: alpha, a Shift-JIS name, zeta.",
             "inline constexpr const char* kProtectedStoreHex ="]
    hexed = data.hex()
    for i in range(0, len(hexed), 96):
        lines.append('    "' + hexed[i:i + 96] + '"')
    lines[-1] += ";"
    lines += ["", "// Slot 1 alone; entries: keys \"keys\"/\"m\", the key pair \"\u81ea\u5206\" (Shift-JIS) with",
              "// recipients \"Aiko \u611b\u5b50\" and one unnamed, the passphrase \"team\": \"correct horse \u00e9\".",
              "inline constexpr const char* kAgeEntriesStoreHex ="]
    hexed = age_data.hex()
    for i in range(0, len(hexed), 96):
        lines.append('    "' + hexed[i:i + 96] + '"')
    lines[-1] += ";"
    lines += ["", "// The same entries' plain bytes, as sealed.", "inline constexpr const char* kAgeEntriesPlainHex ="]
    hexed = entries(age_records).hex()
    for i in range(0, len(hexed), 96):
        lines.append('    "' + hexed[i:i + 96] + '"')
    lines[-1] += ";"
    lines += ["", "}  // namespace tavrin::testing", ""]
    sys.stdout.write("\n".join(lines))


main()
