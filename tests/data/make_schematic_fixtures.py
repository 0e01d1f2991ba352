#!/usr/bin/env python3
"""Writes schematic fixtures at the format versions around each change of the
layout, field by field from the format tables (docs/schematic-format.md and
the module record), independently of the C++ writer.

Usage: make_schematic_fixtures.py OUTDIR
Each file is the uint16 version word followed by the root module record."""

import os
import struct
import sys

VERSIONS = (60, 61, 77, 78, 100, 101, 106, 107, 120, 121)


class Out:
    def __init__(self):
        self.data = bytearray()

    def u8(self, v):
        self.data += struct.pack('<B', v & 0xFF)
        return self

    def i16(self, v):
        self.data += struct.pack('<h', v)
        return self

    def i32(self, v):
        self.data += struct.pack('<i', v)
        return self

    def f32(self, v):
        self.data += struct.pack('<f', v)
        return self

    def text(self, s):
        raw = s.encode('latin-1')
        assert len(raw) < 255
        self.u8(len(raw))
        self.data += raw
        return self

    def pos(self, v, version):
        return self.u8(v) if version < 121 else self.i16(v)

    def raw(self, other):
        self.data += other.data
        return self


def base(version, pid, x, y, label):
    return Out().i16(pid).pos(x, version).pos(y, version).text(label)


def panel(version, box_w, box_h, snap=15, inner=None, draw=1):
    o = Out().f32(0.0).f32(0.0)
    if version >= 155:
        o.f32(box_w).f32(box_h).u8(0)
    else:
        o.i32(int(box_w)).i32(int(box_h))
    o.u8(snap)
    if (snap & 15) != 15:
        for v in inner:
            o.f32(v)
    return o.u8(draw)


def wireless_out_data(version, pin_type, paths=()):
    o = Out().i32(pin_type).u8(0)
    if version >= 101:
        o.i32(len(paths))
        for path in paths:
            o.i32(len(path))
            for entry in path:
                o.i32(entry)
    return o


def wireless_in(version, x, y, label, pin_type=7, key=3):
    o = base(version, 402, x, y, label).u8(pin_type).u8(0)
    if version >= 58:
        o.i16(key)
    return o


def in_port(version, x, y, label, pin_type, flags, text):
    o = base(version, 138, x, y, label)
    if version >= 145:
        return o.i32(pin_type).u8(flags).text(text)
    o.u8(pin_type)
    if version >= 6:
        o.u8(flags)
    if version >= 11:
        o.text(text)
    return o


def out_port(version, x, y, label, pin_type, flags):
    o = base(version, 139, x, y, label)
    if version >= 145:
        return o.i32(pin_type).u8(flags).text('')
    o.i32(pin_type)
    if version >= 6:
        o.u8(flags)
    return o


def link(version, source, source_pin, target, target_pin, bends=(), orders=(0, 0)):
    o = Out().u8(len(bends))
    for x, y in bends:
        if version < 126:
            o.u8(x).u8(y)
        else:
            o.i16(x).i16(y)
    o.i16(source).u8(source_pin).i16(target).u8(target_pin)
    if version >= 62:
        o.u8(orders[0]).u8(orders[1])
    return o


def contents(version, entries, links):
    o = Out()
    if len(entries) < 255 or version < 107:
        o.u8(len(entries))
    else:
        o.u8(255).i16(len(entries))
    for entry in entries:
        o.raw(entry)
    if version < 78:
        o.u8(len(links))
    else:
        o.i16(len(links))
    for each in links:
        o.raw(each)
    return o


def module(version, label, x, y, body, sync=0, mode=0, auto_front=None, auto_properties=None,
           width=6, height=3):
    o = Out().i16(1).f32(8.0).f32(0.0).f32(0.0).text(label).pos(x, version).pos(y, version)
    o.raw(body)
    o.i32(width).i32(height).u8(1 if sync else 0)
    if sync:
        o.i16(sync)
    o.u8(mode)
    o.u8(1 if auto_front else 0)
    if auto_front:
        o.raw(auto_front)
    o.u8(1 if auto_properties else 0)
    if auto_properties:
        o.raw(auto_properties)
    o.u8(0)
    if version >= 101:
        o.u8(0)
    return o


def auto_front(version, key):
    o = panel(version, 6, 3)
    if version > 60:
        o.i16(key)
    if version > 100:
        o.raw(wireless_out_data(version, 7))
    return o


def auto_properties(version):
    o = panel(version, 20, 8)
    if version > 100:
        o.raw(wireless_out_data(version, 7))
    return o


def fixture(version):
    far = 1021 if version >= 121 else 200
    sub_body = contents(version, [
        base(version, 1191, 1, 1, 'front').raw(panel(version, 8, 4)),
        wireless_in(version, 2, 2, 'w'),
    ], [link(version, 1, 0, 0, 0)])
    entries = [
        in_port(version, 1, 2, 'in', 2, 1, 't'),
        out_port(version, 30, 2, 'out{$ss$}side', 20, 0),
        Out().i16(-1),
        base(version, 75, 1, 4, 'mono'),
        wireless_in(version, 5, 6, 'w'),
        # Its target: the input [1] of module 'sub', which is [5] once the
        # empty slot is gone.
        base(version, 401, far, 8, 'w').raw(wireless_out_data(version, 7, [[1, 5]])),
        module(version, 'sub', 10, 12, sub_body, mode=254),
        module(version, 'auto', 20, 12, contents(version, [], []), mode=254,
               auto_front=auto_front(version, 9), auto_properties=auto_properties(version)),
        base(version, 1192, 3, 20, 'props').raw(panel(version, 20, 8, snap=3, inner=(1, 1, 10, 5), draw=0)),
    ]
    if version in (106, 107):
        while len(entries) < 255:
            entries.append(wireless_in(version, len(entries) % 100, 30, 'fill'))
    links = [
        link(version, 4, 0, 5, 0, bends=((3, 4), (5, 6))),
        link(version, 4, 0, 2, 0),
        link(version, 4, 0, 900, 0),
        link(version, 4, 0, 5, 0, orders=(1, 1)),
    ]
    root = module(version, 'fixture v%d' % version, 10, 10, contents(version, entries, links), sync=5)
    return struct.pack('<H', version) + bytes(root.data)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_schematic_fixtures.py OUTDIR')
    os.makedirs(sys.argv[1], exist_ok=True)
    for version in VERSIONS:
        with open(os.path.join(sys.argv[1], 'v%03d.tks' % version), 'wb') as f:
            f.write(fixture(version))


if __name__ == '__main__':
    main()
