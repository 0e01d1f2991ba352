#!/usr/bin/env python3
"""Writes link_records.txt: link records of the schematic format and what
loading them must give, from the record layout of links:

  uint8 N; N bend entries (two uint8 before version 126, two int16 from 126);
  int16 source position; uint8 source pin; int16 target position;
  uint8 target pin; from version 62: uint8 source order, uint8 target order.

Loading drops the straight marker (-999, -999) into the straight flag, drops
entries with x = -999 or a coordinate outside 0..1020, keeps no bend points in
run modes 1 and 2, and refuses positions outside the module's components.
Saving always writes the newest layout.

Every line is one record, loaded in file order into the module of its case:
  case=<name> version=<v> runmode=<m> components=<n> [empty=<slot>] record=<hex>
  followed by what must come of it:
    refused=1 messages=<n>           the link gets no pins; n messages are shown
    target_only=1                    the link keeps only its target pin
    pins=<spos>.<spin>><tpos>.<tpin> sslot=<i> tslot=<i> bends=<x,y;...|-> straight=<0|1>
        list=<0|1> save=<hex>        slots are the link's places in the pins' lists
                                     after every record of the case was loaded
Each test component has four Float inputs and four Float outputs.
"""
import os
import struct

STRAIGHT = (-999, -999)


def record(version, entries, source, target, orders=(0, 0)):
    data = struct.pack("<B", len(entries))
    for x, y in entries:
        data += struct.pack("<BB" if version < 126 else "<hh", x, y)
    data += struct.pack("<hBhB", source[0], source[1], target[0], target[1])
    if version >= 62:
        data += struct.pack("<BB", *orders)
    return data


def loaded_bends(version, runmode, entries):
    """(points, straight, list made) as loading gives them."""
    keep = runmode in (0, 3, 4)
    points, straight = [], False
    for x, y in entries:
        if version >= 126:
            if (x, y) == STRAIGHT:
                straight = True
                continue
            if x == -999 or not (0 <= x <= 1020 and 0 <= y <= 1020):
                continue
        if keep:
            points.append((x, y))
    return points, straight, keep and len(entries) > 0


def saved(points, straight, has_list, source, target, orders):
    entries = list(points) + ([STRAIGHT] if has_list and straight else [])
    if not has_list:
        entries = []
    data = struct.pack("<B", len(entries))
    for x, y in entries:
        data += struct.pack("<hh", x, y)
    data += struct.pack("<hBhBBB", source[0], source[1], target[0], target[1], *orders)
    return data


lines = []


def case(name, version, runmode, components, entries, source, target, orders=(0, 0), slots=None,
         saved_orders=None, refused=None, target_only=False, empty=None):
    head = f"case={name} version={version} runmode={runmode} components={components}"
    if empty is not None:
        head += f" empty={empty}"
    head += f" record={record(version, entries, source, target, orders).hex()}"
    if refused is not None:
        lines.append(f"{head} refused=1 messages={refused}")
        return
    if target_only:
        lines.append(f"{head} target_only=1")
        return
    points, straight, has_list = loaded_bends(version, runmode, entries)
    sslot, tslot = slots if slots else (0, 0)
    if saved_orders is None:
        saved_orders = orders if version >= 62 else (sslot, tslot)
    bends = ";".join(f"{x},{y}" for x, y in points) or "-"
    save = saved(points, straight, has_list, source, target, saved_orders).hex()
    lines.append(f"{head} pins={source[0]}.{source[1]}>{target[0]}.{target[1]} sslot={sslot} tslot={tslot} "
                 f"bends={bends} straight={int(straight)} list={int(has_list)} save={save}")


# Bend points as bytes before version 126, saved again as int16.
case("bytes125", 125, 0, 2, [(3, 4), (200, 255)], (0, 1), (1, 2))
case("bytes61", 61, 0, 2, [(7, 8)], (1, 0), (0, 3))
# The straight marker: a straight link without bend points.
case("straight126", 126, 0, 2, [STRAIGHT], (0, 0), (1, 0))
case("straightAfterPoints", 156, 0, 2, [(5, 6), STRAIGHT], (0, 0), (1, 0))
# Entries that loading drops.
case("dropped", 156, 0, 2, [(-999, 5), (1021, 0), (5, 1021), (-1, 3), (1020, 1020), (0, 0)], (0, 0), (1, 1))
# Run modes 1 and 2 keep no bend points; the straight marker still counts.
case("plugin", 156, 2, 2, [(5, 6), STRAIGHT], (0, 2), (1, 3))
case("exported", 156, 1, 2, [(5, 6)], (0, 2), (1, 3))
case("hosted", 156, 3, 2, [(5, 6)], (0, 2), (1, 3))
# Two links into one input: stored orders 1 and 0 put the second first.
case("orders62", 62, 0, 3, [], (0, 0), (2, 0), orders=(0, 1), slots=(0, 1))
case("orders62", 62, 0, 3, [], (1, 0), (2, 0), orders=(0, 0), slots=(0, 0))
# A version 61 stream keeps the order of the records.
case("orders61", 61, 0, 3, [], (0, 0), (2, 0), slots=(0, 0))
case("orders61", 61, 0, 3, [], (1, 0), (2, 0), slots=(0, 1))
# Positions outside the module's components are refused with a message.
case("countPosition", 156, 0, 2, [], (2, 0), (1, 0), refused=1)
case("negativePosition", 156, 0, 2, [], (0, 0), (-1, 0), refused=1)
# Empty slots: one message each.
case("emptySource", 156, 0, 3, [], (1, 0), (2, 0), empty=1, refused=1)
case("emptyBoth", 156, 0, 3, [], (1, 0), (1, 0), empty=1, refused=2)
# A target pin beyond the inputs leaves the link without pins; a source pin
# beyond the outputs leaves it with its target only.
case("targetPin", 156, 0, 2, [], (0, 0), (1, 4), refused=0)
case("sourcePin", 156, 0, 2, [], (0, 9), (1, 0), target_only=True)

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "link_records.txt"), "w") as out:
    out.write("# Made by make_link_records.py; do not edit.\n")
    for line in lines:
        out.write(line + "\n")
