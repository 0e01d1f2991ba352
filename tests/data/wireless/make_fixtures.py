#!/usr/bin/env python3
"""Writes schematic files with wireless components, their own data written
field by field from the wireless record tables (docs/wireless.md), not through
the C++ writer. The module records come from ../make_schematic_fixtures.py.

Usage: make_fixtures.py OUTDIR

- pairs_vNNN.tks at versions 57/58 (order key), 59/60 (flags), 100/101
  (stored target paths): plain, outer and view pairs.
- legacy.tks: the older ids 187, 188, 202 and 203, which carry no own data.
- count0.tks: a target count of 0, and paths of length 0 and -1.
- nonwireless.tks: a stored path that names a component that is no input.
- unresolved.tks: a stored path that leads nowhere."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from make_schematic_fixtures import Out, base, contents, module  # noqa: E402

FLOAT, POLY_OLD, VIEW, MONO = 2, 26, 7, 6
LATEST = 121


def wireless_out(version, pid, label, pin_type, flags, paths=None, x=1, y=1):
    """Output record: int32 type, byte flags; from 101 an int32 count and each
    path as int32 k and k int32 indexes (innermost first)."""
    o = base(version, pid, x, y, label).i32(pin_type).u8(flags)
    if version >= 101:
        paths = paths or []
        o.i32(len(paths))
        for path in paths:
            if isinstance(path, int):
                o.i32(path)  # a length of 0 or less, with no indexes
                continue
            o.i32(len(path))
            for entry in path:
                o.i32(entry)
    return o


def wireless_in(version, label, pin_type, flags, key, x=2, y=2):
    """Input record: byte type, byte flags; from 58 an int16 order key."""
    o = base(version, 402, x, y, label).u8(pin_type).u8(flags)
    if version >= 58:
        o.i16(key)
    return o


def legacy(version, pid, label):
    return base(version, pid, 3, 3, label)


def plain_module(version, label, entries, x=10, y=10):
    return module(version, label, x, y, contents(version, entries, []))


def pairs(version):
    # Root: [0] output "a", [1] view output "v", [2] S, [3] T (outer output
    # "c" and an input "c" beside it), [4] U.
    # S: [0] "a", [1] "b", [2..4] view inputs with keys 2, 0, 1.
    s = plain_module(version, 'S', [
        wireless_in(version, 'a', FLOAT, 3, 5),
        wireless_in(version, 'b', FLOAT, 0, 6),
        wireless_in(version, 'v', VIEW, 1, 2),
        wireless_in(version, 'v', VIEW, 1, 0),
        wireless_in(version, 'v', VIEW, 1, 1),
    ])
    t = plain_module(version, 'T', [
        wireless_out(version, 419, 'c', POLY_OLD, 1, [[0, 4]]),
        wireless_in(version, 'c', POLY_OLD, 1, 9),
    ])
    u = plain_module(version, 'U', [wireless_in(version, 'c', POLY_OLD, 1, 3)])
    root = plain_module(version, 'pairs v%d' % version, [
        wireless_out(version, 401, 'a', FLOAT, 3, [[0, 2]]),
        wireless_out(version, 401, 'v', VIEW, 1, [[3, 2], [4, 2], [2, 2]]),
        s, t, u,
    ])
    return version, root


def legacy_file():
    version = LATEST
    s = plain_module(version, 'S', [legacy(version, 188, 'v'), legacy(version, 203, 'p')])
    root = plain_module(version, 'legacy', [legacy(version, 187, 'v'), legacy(version, 202, 'p'), s])
    return version, root


def count0_file():
    version = LATEST
    s = plain_module(version, 'S', [wireless_in(version, 'a', MONO, 1, 0), wireless_in(version, 'b', MONO, 1, 0)])
    root = plain_module(version, 'count0', [
        wireless_out(version, 401, 'a', MONO, 1, []),
        wireless_out(version, 401, 'b', MONO, 1, [0, -1, [1, 2]]),
        s,
    ])
    return version, root


def stale_file(label, stale_path):
    # Root: [0] an unnamed module holding [0] the output "a" and [1] module S
    # with [0] the input "a".
    version = LATEST
    s = plain_module(version, 'S', [wireless_in(version, 'a', MONO, 1, 0)])
    inner = plain_module(version, '', [wireless_out(version, 401, 'a', MONO, 1, [stale_path]), s])
    root = plain_module(version, label, [inner])
    return version, root


def files():
    made = {'pairs_v%03d' % v: pairs(v) for v in (57, 58, 59, 60, 100, 101)}
    made['legacy'] = legacy_file()
    made['count0'] = count0_file()
    made['nonwireless'] = stale_file('stale', [1])
    made['unresolved'] = stale_file('stale', [0, 9])
    return made


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_fixtures.py OUTDIR')
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, (version, root) in files().items():
        with open(os.path.join(sys.argv[1], name + '.tks'), 'wb') as f:
            f.write(Out().i16(version).raw(root).data)


if __name__ == '__main__':
    main()
