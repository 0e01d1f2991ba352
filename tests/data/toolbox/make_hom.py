#!/usr/bin/python3
"""Writes module files (".hom") field by field from the module file's field
table, independently of the C++ writer. The module record after the header
comes from the schematic fixture writer beside this folder.

Usage: make_hom.py OUTDIR, or make_hom.py --search OUTDIR for the module
folder of the search tables (tests/data/toolbox/search_*.tsv).
Writes v008.hom ... v156.hom (one per version where the header changes) and
the named edge files listed in EDGE_FILES."""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import make_schematic_fixtures as schematic  # noqa: E402

VERSIONS = (8, 77, 91, 100, 114, 115, 122, 123, 129, 130, 145, 146, 155, 156)


def text(value):
    raw = value.encode('cp1252')
    assert len(raw) < 255
    return struct.pack('<B', len(raw)) + raw


def record(version, label='inner'):
    """A module with one input port and one output port."""
    body = schematic.contents(version, [
        schematic.in_port(version, 1, 2, 'in', 2, 0, ''),
        schematic.out_port(version, 20, 2, 'out', 2, 0),
    ], [])
    return bytes(schematic.module(version, label, 0, 0, body).data)


def header(version, name, skipped=b'', pins=(), priority=0, description='', category='', reserved=0,
           front=0, size=(6.0, 3.0), tags=(), pin_count=None, tag_count=None):
    out = struct.pack('<h', version) + text(name)
    if version >= 9:
        out += struct.pack('<I', len(skipped)) + skipped
    if version >= 77:
        out += struct.pack('<I', len(pins) if pin_count is None else pin_count)
        out += b''.join(struct.pack('<i', p) for p in pins)
        out += struct.pack('<B', priority)
        if version <= 155:
            out += b'\xAB\xCD'
        out += text(description)
    if version >= 91:
        out += text(category)
    if 100 <= version <= 114:
        out += struct.pack('<B', reserved)
    elif version >= 115:
        out += struct.pack('<h', reserved)
    if version >= 122:
        out += struct.pack('<B', front)
    if version >= 123:
        out += struct.pack('<ff', *size)
    if version >= 130:
        out += struct.pack('<I', len(tags) if tag_count is None else tag_count)
        out += b''.join(text(t) for t in tags)
    return out


def version_file(version):
    return header(version, 'Fixture v%03d' % version, skipped=b'xyz', pins=(2, 2), priority=1,
                  description='About v%d' % version, category='Filters', reserved=1, front=1,
                  size=(6.0, 3.0), tags=('Filters', 'Osc')) + record(version)


EDGE_FILES = {
    'unnamed.hom': lambda: header(156, '') + record(156),
    'newer.hom': lambda: header(157, 'From the future') + b'\x00' * 16,
    'pins140.hom': lambda: header(140, 'Pins', pins=(3, 6, 12), category='Other') + record(140),
    'pins146.hom': lambda: header(146, 'Pins', pins=(3, 6, 12), category='Other') + record(146),
    'tags129.hom': lambda: header(129, 'Old', category='Filters') + record(129),
    'tags130.hom': lambda: header(130, 'New', category='Filters', tags=('Filters', 'Osc')) + record(130),
    'vst_preset.hom': lambda: header(156, 'Preset Manager', category='VST') + record(156),
    'vst_level.hom': lambda: header(156, 'Level', category='VST') + record(156),
    'v120.hom': lambda: header(120, 'Middle', skipped=b'\x01\x02\x03', pins=(2, 7), priority=1,
                               description='Kept', category='Filters', reserved=-2) + record(120),
    'huge_pins.hom': lambda: header(156, 'Huge', pin_count=0xFFFFFFFF) + b'\x00' * 8,
    'huge_tags.hom': lambda: header(156, 'Huge', tag_count=0xFFFFFFFF) + b'\x00' * 8,
    'huge_skip.hom': lambda: struct.pack('<h', 156) + text('Huge') +
                             struct.pack('<I', 0xFFFFFFF0) + b'\x00' * 8,
    'wide.hom': lambda: header(156, 'Wide', category='Other', size=(100.0, 50.0), tags=('One', 'Two')) + record(156),
    'osc.hom': lambda: header(156, 'Osc', description='A plain sine osc', category='Other') + record(156),
    'cut.hom': lambda: (header(156, 'Cut', category='Other') + record(156))[:-5],
}


# The module folder of the search tables: (subfolder, name, header fields).
SEARCH_SET = (
    ('User', 'Osc', dict(pins=(2, 2), category='Other', tags=('Osc',))),
    ('User', 'Sine Osc', dict(pins=(3,), category='Other', tags=('Osc', 'Sine'))),
    ('System', 'Oscilloscope Display', dict(pins=(2,), category='Other', front=1, tags=('Display',))),
    ('System', '\xe9lan', dict(pins=(7,), category='Other')),
    ('System', 'Plain', dict(pins=(2,), description='A plain sine osc', category='Other', tags=('Osc',))),
)


def write_search_set(folder):
    for sub, name, fields in SEARCH_SET:
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        file_name = name.encode('cp1252').hex() if not name.isascii() else name
        with open(os.path.join(folder, sub, file_name + '.hom'), 'wb') as f:
            f.write(header(156, name, **fields) + record(156))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--search':
        write_search_set(sys.argv[2])
        return
    if len(sys.argv) != 2:
        sys.exit('usage: make_hom.py OUTDIR | make_hom.py --search OUTDIR')
    os.makedirs(sys.argv[1], exist_ok=True)
    for version in VERSIONS:
        with open(os.path.join(sys.argv[1], 'v%03d.hom' % version), 'wb') as f:
            f.write(version_file(version))
    for name, make in EDGE_FILES.items():
        with open(os.path.join(sys.argv[1], name), 'wb') as f:
            f.write(make())


if __name__ == '__main__':
    main()
