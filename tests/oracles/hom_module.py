#!/usr/bin/python3
"""Decodes the header of a module file (".hom") from its field table and prints
one "key value" line per field; lists print their items separated by "|".
The module record after the header is reported by its first int16 (the
primitive id) and its length in bytes.

Usage: hom_module.py FILE"""

import struct
import sys


class In:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, size):
        if self.at + size > len(self.data):
            raise ValueError('the file ends inside a field')
        out = self.data[self.at:self.at + size]
        self.at += size
        return out

    def unpack(self, form):
        return struct.unpack(form, self.take(struct.calcsize(form)))[0]

    def text(self):
        length = self.unpack('<B')
        if length == 0xFF:
            length = self.unpack('<H')
            if length in (0xFFFE, 0xFFFF):
                raise ValueError('long and UTF-16 texts are not written by the module writer')
        return self.take(length).decode('cp1252')


def decode(data):
    src = In(data)
    fields = []
    version = src.unpack('<h')
    fields.append(('version', version))
    fields.append(('name', src.text()))
    if version >= 9:
        fields.append(('skipped', src.take(src.unpack('<I')).hex()))
    if version >= 77:
        count = src.unpack('<I')
        pins = [src.unpack('<i') for _ in range(count)]
        if version <= 145:
            pins = [p - 1 if p > 5 else p for p in pins]
        fields.append(('pins', '|'.join(str(p) for p in pins)))
        fields.append(('priority', src.unpack('<B')))
        if version <= 155:
            fields.append(('gap', src.take(2).hex()))
        fields.append(('description', src.text()))
    if version >= 91:
        fields.append(('category', src.text()))
    if 100 <= version <= 114:
        fields.append(('reserved', src.unpack('<B')))
    elif version >= 115:
        fields.append(('reserved', src.unpack('<h')))
    if version >= 122:
        fields.append(('front', src.unpack('<B')))
    if version >= 123:
        fields.append(('width', '%g' % src.unpack('<f')))
        fields.append(('height', '%g' % src.unpack('<f')))
    if version >= 130:
        count = src.unpack('<I')
        fields.append(('tags', '|'.join(src.text() for _ in range(count))))
    fields.append(('record_id', src.unpack('<h')))
    fields.append(('record_bytes', len(data) - src.at + 2))
    return fields


def main():
    with open(sys.argv[1], 'rb') as f:
        for key, value in decode(f.read()):
            print(key, value)


if __name__ == '__main__':
    main()
