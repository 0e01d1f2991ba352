#!/usr/bin/env python3
"""Writes the goal-data fixtures of schematic files and the fuzz seeds.

A schematic file begins with its int16 format version; when the version
(less 5000 above 5000) is above 135, an int32 count of teaching goals
follows, and per goal its label (a length-prefixed Windows-1252 text), an
int32 reached flag and, when the flag is 1, an int32 completion time in
seconds. The module record after them is not read by the goal reader; a few
bytes stand in for it.

For every NAME.tkm the script writes NAME.txt with the texts the reader must
return, one a line ("label,flag" and "label,1,seconds"), in Windows-1252, and
prints them. Damaged files expect nothing. Zipped files hold the plain bytes
as the first entry, as the schematic saver packs them.

Usage: make_goal_files.py [FIXTURE_DIR [CORPUS_DIR]]"""

import io
import os
import struct
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ENTRY_NAME = 'schematic.pqm'
MODULE_STAND_IN = b'\x01\x00\x00\x00'

GOALS = [
    ('Intro', 1, 3725),
    ('', 0, None),
    ('Caf\u00e9 \u20ac \u00bd', 1, 90),
    ('Second try', 2, None),
]


def text(value):
    data = value.encode('cp1252')
    assert len(data) < 0xFF
    return struct.pack('<B', len(data)) + data


def goal_bytes(version, goals):
    data = struct.pack('<h', version)
    effective = version - 5000 if version > 5000 else version
    if effective > 135:
        data += struct.pack('<i', len(goals))
        for label, flag, seconds in goals:
            data += text(label) + struct.pack('<i', flag)
            if flag == 1:
                data += struct.pack('<i', seconds)
    return data + MODULE_STAND_IN


def expected(version, goals):
    effective = version - 5000 if version > 5000 else version
    if effective <= 135:
        return []
    lines = []
    for label, flag, seconds in goals:
        line = '%s,%d' % (label, flag)
        if flag == 1:
            line = '%s,%d' % (line, seconds)
        lines.append(line)
    return lines


def zipped(plain, crc=None):
    info = zipfile.ZipInfo(ENTRY_NAME, date_time=(1980, 1, 1, 0, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    target = io.BytesIO()
    with zipfile.ZipFile(target, 'w') as archive:
        archive.writestr(info, plain)
    data = bytearray(target.getvalue())
    if crc is not None:
        # The same wrong checksum in the local header and the central
        # directory: the entry opens, and only the unpacked bytes disagree.
        right = struct.pack('<I', zlib.crc32(plain))
        wrong = struct.pack('<I', crc)
        assert data.count(right) == 2
        data = data.replace(right, wrong)
    return bytes(data)


def fixtures():
    files = {}
    for version in (135, 136, 5140):
        plain = goal_bytes(version, GOALS)
        files['plain_v%d' % version] = (plain, expected(version, GOALS))
        files['zipped_v%d' % version] = (zipped(plain), expected(version, GOALS))
    files['no_goals_v156'] = (goal_bytes(156, []), [])
    # Damaged: each gives no goals.
    huge = struct.pack('<hi', 156, 0x7FFFFFFF)
    files['damaged_huge_count'] = (huge + b'\x00' * (20 - len(huge)), [])
    files['damaged_negative_count'] = (struct.pack('<hi', 156, -1) + text('x') + struct.pack('<i', 0), [])
    files['damaged_label_cut'] = (struct.pack('<hiB', 156, 1, 40) + b'abc', [])
    files['damaged_bad_crc'] = (zipped(goal_bytes(156, GOALS), crc=0x12345678), [])
    return files


def main():
    fixture_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    corpus_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        HERE, '..', '..', 'fuzz', 'corpus', 'goal_data')
    os.makedirs(fixture_dir, exist_ok=True)
    os.makedirs(corpus_dir, exist_ok=True)
    for name, (data, lines) in sorted(fixtures().items()):
        with open(os.path.join(fixture_dir, name + '.tkm'), 'wb') as handle:
            handle.write(data)
        with open(os.path.join(corpus_dir, name), 'wb') as handle:
            handle.write(data)
        with open(os.path.join(fixture_dir, name + '.txt'), 'wb') as handle:
            handle.write(b''.join(line.encode('cp1252') + b'\n' for line in lines))
        sys.stdout.buffer.write(('%s: %d goals\n' % (name, len(lines))).encode())
        for line in lines:
            sys.stdout.buffer.write(b'  ' + line.encode('cp1252') + b'\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
