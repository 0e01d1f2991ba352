#!/usr/bin/env python3
"""Writes panel_edit.tks, the schematic of the scripted front-panel editing
session (tests/editor/panel_session.tes), field by field from the format
tables; the module records come from ../make_schematic_fixtures.py.

The root holds module "panel" at (10, 4), whose front panel (a 20 x 12
inner area) shows the front panels of its sub-modules "gain" (6 x 4 at
(1, 1)) and "pan" (6 x 4 at (10, 2)): each sub-module's view port feeds its
own panel, and the outer panel's view output feeds both view ports. Every
panel is framed with all four edges snapped, as the editor saves one, so
the inner area is the box less one square left and three right, one top
and one bottom.

Usage: make_fixture.py OUTDIR"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from make_schematic_fixtures import Out, base, contents, in_port, link, module  # noqa: E402

VERSION = 121
VIEW = 7
FRONT_PANEL = 1191
# The panel's mode byte: the front panel is the current one.
FRONT = 254


def front_panel(x, y, position, inner):
    """A framed front panel whose inner area is inner (width, height)."""
    width, height = inner
    o = base(VERSION, FRONT_PANEL, x, y, 'front')
    return o.f32(position[0]).f32(position[1]).i32(width + 4).i32(height + 2).u8(15).u8(1)


def shown_module(label, x, position):
    body = contents(VERSION, [
        in_port(VERSION, 1, 2, 'view', VIEW, 0, ''),
        front_panel(4, 1, position, (6, 4)),
    ], [link(VERSION, 0, 0, 1, 0)])
    return module(VERSION, label, x, 20, body, mode=FRONT)


def fixture():
    panel_body = contents(VERSION, [
        front_panel(1, 1, (0.0, 0.0), (20, 12)),
        shown_module('gain', 2, (1.0, 1.0)),
        shown_module('pan', 12, (10.0, 2.0)),
    ], [link(VERSION, 0, 0, 1, 0), link(VERSION, 0, 0, 2, 0)])
    root_body = contents(VERSION, [module(VERSION, 'panel', 10, 4, panel_body, mode=FRONT)], [])
    root = module(VERSION, 'panel edit', 10, 10, root_body)
    return struct.pack('<H', VERSION) + bytes(root.data)


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_fixture.py OUTDIR')
    os.makedirs(sys.argv[1], exist_ok=True)
    with open(os.path.join(sys.argv[1], 'panel_edit.tks'), 'wb') as f:
        f.write(fixture())


if __name__ == '__main__':
    main()
