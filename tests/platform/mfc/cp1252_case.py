#!/usr/bin/python3
"""Prints "byte lower upper" in hex for every byte: Python's case mapping of the
Windows-1252 character, or the byte itself when the mapped text has no single
byte (or the byte is undefined)."""


def mapped(byte, change):
    try:
        text = change(bytes([byte]).decode("cp1252"))
        out = text.encode("cp1252")
    except (UnicodeDecodeError, UnicodeEncodeError):
        return byte
    return out[0] if len(out) == 1 else byte


for byte in range(256):
    print(f"{byte:02x} {mapped(byte, str.lower):02x} {mapped(byte, str.upper):02x}")
