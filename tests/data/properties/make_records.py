#!/usr/bin/python3
"""Writes the stored-record fixtures of the property components.

Each fixture is a pair: NAME.bin, the component's own data as a schematic of
the given format version stores it, and NAME.saved.bin, what the component
writes back at the current version. The records are laid out here from the
format's rules alone, with Python's struct module.

To add records, append to RECORDS: (name, primitive id, version, stored
bytes, saved bytes). The manifest records.txt lists every pair for the tests:
one line "name id version" per fixture. With --seeds the same records
become the seeds of the fuzz target property_records.
"""
import os
import struct
import sys

CURRENT = 156


def f32(value):
    return struct.pack('<f', value)


def i32(value):
    return struct.pack('<i', value)


def i16(value):
    return struct.pack('<h', value)


def u8(value):
    return struct.pack('<B', value)


# Two editor panels and their two "Properties" order keys.
ITEMS = [(2.0, 3.0, 12, 6, 11.0, 5.0), (2.0, 10.0, 16, 7, 14.0, 6.0)]
KEYS = [0, 1]


def layout(version, items=ITEMS, keys=KEYS):
    """The layout record as it is stored at a version (fixed counts before 61)."""
    out = b''
    if version >= 54:
        if version >= 61:
            out += i32(len(items))
        for x, y, ow, oh, vw, vh in items:
            out += f32(x) + f32(y) + i32(ow) + i32(oh)
            if version >= 55:
                out += f32(vw) + f32(vh)
    if version >= 58:
        if version >= 61:
            out += i32(len(keys))
        for key in keys:
            out += i16(key)
    return out


def kept_layout(version, items=ITEMS, keys=KEYS):
    """What a panel remembers of a stored layout, written at the current version.
    Items of version 54 carry no view size: the framed view of the outer size
    (4 narrower, 2 lower) stands in."""
    if version < 54:
        items = []
    elif version < 55:
        items = [(x, y, ow, oh, float(ow - 4), float(oh - 2)) for x, y, ow, oh, _, _ in items]
    if version < 58:
        keys = []
    return layout(CURRENT, items, keys)


def edit_base(version, width, shown, has_panel):
    """The edit-base part of an edit box: width, shown flag, has-panel flag, layout."""
    out = b''
    if version >= 4:
        out += f32(width)
    if version >= 53:
        out += u8(shown)
    if version >= 54:
        out += u8(has_panel)
        if has_panel:
            out += layout(version)
    return out


def saved_edit_base(version, width, shown, has_panel):
    width = width if version >= 4 else 10.0
    shown = shown if version >= 53 else 0
    panel = has_panel if version >= 54 else (1 if version == 53 and shown else 0)
    out = f32(width) + u8(shown) + u8(panel)
    if panel:
        out += kept_layout(version if version >= 54 else 0)
    return out


FLOAT_BOX = 11
INT_BOX = 29

RECORDS = []

# The property record (shown, has-panel, layout) of a shown Float box with
# its editor's layout, at each version whose layout differs.
for version in (53, 54, 55, 58, 60, 61, 156):
    value = f32(2.5)
    RECORDS.append(('float_box_v%d' % version, FLOAT_BOX, version,
                    edit_base(version, 12.0, 1, 1) + value,
                    saved_edit_base(version, 12.0, 1, 1) + value))

# The edit base alone: an Int box without a panel.
for version in (3, 4, 53, 54):
    value = i32(-7)
    RECORDS.append(('int_box_v%d' % version, INT_BOX, version,
                    edit_base(version, 20.0, 0, 0) + value,
                    saved_edit_base(version, 20.0, 0, 0) + value))


# The option-list base as the index selector stores it: width, row height and
# the selection from version 13 (nothing before), then the shown and
# has-panel bytes at every version and the layout when there is a panel.
INDEX_SELECTOR = 408


def option_selector(version, width, height, selected):
    if version < 13:
        return b''
    return f32(width) + f32(height) + i32(selected)


for version, shown, has_panel in ((12, 0, 0), (13, 1, 1)):
    RECORDS.append(('index_selector_v%d' % version, INDEX_SELECTOR, version,
                    option_selector(version, 16.0, 9.0, 2) + u8(shown) + u8(has_panel) + layout(version),
                    option_selector(CURRENT, 16.0 if version >= 13 else 12.0, 9.0 if version >= 13 else 8.0,
                                    2 if version >= 13 else -1)
                    + u8(shown) + u8(has_panel) + (kept_layout(version) if has_panel else b'')))

# The colour constant: the shown flag and the colour (alpha first) before
# version 54, then the has-panel flag and the layout until 58, and the
# property record ahead of the colour from 59.
COLOUR = 403
ARGB_BYTES = bytes([64, 16, 32, 48])


def colour(version, shown, has_panel):
    if version < 54:
        return u8(shown) + ARGB_BYTES
    if version < 59:
        return u8(shown) + ARGB_BYTES + u8(has_panel) + (layout(version) if has_panel else b'')
    return u8(shown) + u8(has_panel) + (layout(version) if has_panel else b'') + ARGB_BYTES


def saved_colour(version, shown, has_panel):
    panel = has_panel if version >= 54 else shown
    return u8(shown) + u8(panel) + (kept_layout(version if version >= 54 else 0) if panel else b'') + ARGB_BYTES


for version in (53, 54, 58, 59, 156):
    RECORDS.append(('colour_v%d' % version, COLOUR, version, colour(version, 1, 1), saved_colour(version, 1, 1)))
RECORDS.append(('colour_closed_v53', COLOUR, 53, colour(53, 0, 0), saved_colour(53, 0, 0)))

# The button trigger: nothing before version 59, the property record from it
# (one panel and one key where the counts are not stored).
BUTTON = 17
BUTTON_ITEMS = ITEMS[:1]
BUTTON_KEYS = KEYS[:1]


def button(version, shown, has_panel):
    if version < 59:
        return b''
    return u8(shown) + u8(has_panel) + (layout(version, BUTTON_ITEMS, BUTTON_KEYS) if has_panel else b'')


for version in (58, 59, 60, 61, 156):
    saved = u8(1) + u8(1) + kept_layout(version, BUTTON_ITEMS, BUTTON_KEYS) if version >= 59 else u8(0) + u8(0)
    RECORDS.append(('button_v%d' % version, BUTTON, version, button(version, 1, 1), saved))

# Seeds of the fuzz target property_records: a kind byte, the version as
# int16, the record. Kinds: 0 a layout of the button trigger, 1 a layout of
# any other owner, 2 on the records of the components in this order.
FUZZ_KINDS = {88: 2, 11: 3, 29: 4, 406: 5, 117: 6, 118: 7, 119: 8, 17: 9, 403: 10, 408: 11}


def write_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {}
    for name, primitive, version, stored, _ in RECORDS:
        if primitive in FUZZ_KINDS:
            seeds[name] = u8(FUZZ_KINDS[primitive]) + i16(version) + stored
    for version in (54, 58, 60, 61):
        seeds['layout_v%d' % version] = u8(1) + i16(version) + layout(version)
    seeds['layout_button_v60'] = u8(0) + i16(60) + layout(60, ITEMS[:1], KEYS[:1])
    seeds['bad_layout_negative'] = u8(1) + i16(156) + i32(-1) + i32(0)
    seeds['bad_layout_huge'] = u8(1) + i16(156) + i32(0x7FFFFFFF) + i32(0)
    seeds['bad_layout_nan'] = u8(1) + i16(156) + i32(1) + struct.pack('<I', 0x7FC00000) + f32(0) + i32(1) * 2 + f32(1) * 2 + i32(0)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)


def main(folder):
    lines = []
    for name, primitive, version, stored, saved in RECORDS:
        with open(os.path.join(folder, name + '.bin'), 'wb') as out:
            out.write(stored)
        with open(os.path.join(folder, name + '.saved.bin'), 'wb') as out:
            out.write(saved)
        lines.append('%s %d %d\n' % (name, primitive, version))
    with open(os.path.join(folder, 'records.txt'), 'w') as out:
        out.writelines(lines)


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) > 1 and sys.argv[1] == '--seeds':
        write_seeds(sys.argv[2] if len(sys.argv) > 2 else
                    os.path.join(here, '..', '..', 'fuzz', 'corpus', 'property_records'))
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else here)
