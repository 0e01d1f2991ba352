#!/usr/bin/python3
"""Reference writer of archive values, made from the format's table alone.

Usage: carchive.py OUT_FOLDER

Writes two corpora, each as NAME.bin (the archive bytes) and NAME.txt (one
line per value, "kind hex-value"; texts as hex of their Windows-1252 bytes,
"-" when empty):
  canonical: only the forms a writer produces; a writer must reproduce it.
  readonly:  longer length forms, UTF-16 texts and bools other than 0 and 1,
             which a reader must accept; the listing gives what it reads.
"""
import os
import struct
import sys

BYTE_ESCAPE = 0xFF
WORD_ESCAPE = 0xFFFF
UNICODE_MARKER = 0xFFFE
DWORD_ESCAPE = 0xFFFFFFFF


def length_prefix(n):
    if n < BYTE_ESCAPE:
        return struct.pack('<B', n)
    if n < UNICODE_MARKER:
        return struct.pack('<BH', BYTE_ESCAPE, n)
    if n < DWORD_ESCAPE:
        return struct.pack('<BHI', BYTE_ESCAPE, WORD_ESCAPE, n)
    return struct.pack('<BHIQ', BYTE_ESCAPE, WORD_ESCAPE, DWORD_ESCAPE, n)


# A length in a form longer than needed: 1 = 3-byte, 2 = 7-byte, 3 = 15-byte.
def long_prefix(n, form):
    if form == 1:
        return struct.pack('<BH', BYTE_ESCAPE, n)
    if form == 2:
        return struct.pack('<BHI', BYTE_ESCAPE, WORD_ESCAPE, n)
    return struct.pack('<BHIQ', BYTE_ESCAPE, WORD_ESCAPE, DWORD_ESCAPE, n)


def cp1252_or_own(ch):
    """The byte Windows-1252 gives a character; the five undefined bytes
    stand for the control codes of the same number; others become '?'."""
    if ord(ch) in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
        return bytes([ord(ch)])
    try:
        return ch.encode('cp1252')
    except UnicodeEncodeError:
        return b'?'


class Corpus:
    def __init__(self):
        self.data = bytearray()
        self.lines = []

    def add(self, kind, encoded, listed):
        self.data += encoded
        self.lines.append(f"{kind} {listed}")

    def unsigned(self, kind, fmt, value):
        self.add(kind, struct.pack(fmt, value), f"{value & ((1 << (8 * struct.calcsize(fmt))) - 1):x}")

    def real(self, kind, fmt, bits_fmt, value):
        encoded = struct.pack(fmt, value)
        self.add(kind, encoded, f"{struct.unpack(bits_fmt, encoded)[0]:x}")

    def text(self, raw, prefix=None):
        prefix = length_prefix(len(raw)) if prefix is None else prefix
        self.add('text', prefix + raw, raw.hex() or '-')

    def utf16_text(self, units, prefix_form=0):
        n = len(units)
        head = struct.pack('<BH', BYTE_ESCAPE, UNICODE_MARKER)
        head += length_prefix(n) if prefix_form == 0 else long_prefix(n, prefix_form)
        body = b''.join(struct.pack('<H', u) for u in units)
        self.add('text', head + body, expected_from_utf16(units).hex() or '-')

    def write(self, folder, name):
        with open(os.path.join(folder, name + '.bin'), 'wb') as f:
            f.write(self.data)
        with open(os.path.join(folder, name + '.txt'), 'w') as f:
            f.write('\n'.join(self.lines) + '\n')


def expected_from_utf16(units):
    out = bytearray()
    i = 0
    while i < len(units):
        u = units[i]
        if 0xD800 <= u <= 0xDBFF and i + 1 < len(units) and 0xDC00 <= units[i + 1] <= 0xDFFF:
            out += b'?'
            i += 2
            continue
        out += b'?' if 0xD800 <= u <= 0xDFFF else cp1252_or_own(chr(u))
        i += 1
    return bytes(out)


def canonical():
    c = Corpus()
    for v in (0, 1, 0x7F, 0x80, 0xFF):
        c.unsigned('u8', '<B', v)
    for v in (0, 0x1234, 0xFFFE, 0xFFFF):
        c.unsigned('u16', '<H', v)
    for v in (0, 1, -1, 0x7FFFFFFF, -0x80000000, 123456789):
        c.unsigned('i32', '<i', v)
    for v in (0, 0xDEADBEEF, 0xFFFFFFFF):
        c.unsigned('u32', '<I', v)
    for v in (0, -2, 0x0102030405060708, -(1 << 63)):
        c.unsigned('i64', '<q', v)
    for v in (0.0, -0.0, 1.5, 3.4028234663852886e38, 1e-45, float('inf')):
        c.real('f32', '<f', '<I', v)
    for v in (0.1, -2.5, 1e308, 5e-324, float('-inf')):
        c.real('f64', '<d', '<Q', v)
    for v in (0, 1):
        c.unsigned('bool', '<B', v)
    every_byte = bytes(range(256))
    for n in (0, 1, 2, 127, 128, 129, 254, 255, 256, 300, 65533, 65534, 65535, 70000):
        c.text((every_byte * (n // 256 + 1))[:n])
    c.text('Grüße, €5 — “ok”'.encode('cp1252'))
    c.unsigned('i32', '<i', 42)
    return c


def readonly():
    c = Corpus()
    c.unsigned('bool', '<B', 2)
    c.unsigned('bool', '<B', 0xFF)
    hello = b'hello'
    for form in (1, 2, 3):
        c.text(hello, long_prefix(len(hello), form))
    c.text(b'', long_prefix(0, 3))
    c.utf16_text([0x41, 0x62])
    c.utf16_text([])
    c.utf16_text([0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x4E2D, 0xE9, 0x178])
    c.utf16_text([0xD800, 0x41, 0xDC00, 0xD83D, 0xDE00, 0x42])
    c.utf16_text([0x61 + i % 26 for i in range(300)])
    c.utf16_text([0x41] * 3, 1)
    c.utf16_text([0x42] * 3, 2)
    c.utf16_text([0x43] * 3, 3)
    c.utf16_text([0x7A] * 70000)
    # 0xFFFE as the second length is an ordinary 16-bit length.
    c.utf16_text([0x79] * UNICODE_MARKER)
    c.unsigned('i32', '<i', -7)
    return c


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    canonical().write(folder, 'canonical')
    readonly().write(folder, 'readonly')


if __name__ == '__main__':
    main()
