#!/usr/bin/python3
"""Prints Python's Windows-1252 decoding of every byte: "byte codepoint" in hex,
or "byte -" where the code page leaves the byte undefined."""
for byte in range(256):
    try:
        print(f"{byte:02x} {ord(bytes([byte]).decode('cp1252')):04x}")
    except UnicodeDecodeError:
        print(f"{byte:02x} -")
