#!/usr/bin/python3
"""Writes the seeds of the telemetry_mapping fuzz target into
tests/fuzz/corpus/telemetry_mapping: a published object with one variable of
each type, and damaged copies of it (counts beyond the size, positions past
the end, a text without a zero byte, a cut-off object).

  /usr/bin/python3 tests/data/telemetry/make_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "telemetry_mapping")

VARS = [("Time", 5, 0, 1), ("Speed", 4, 8, 1), ("Laps", 2, 12, 3), ("Warn", 3, 24, 1),
        ("On", 1, 28, 2), ("Name", 0, 30, 10)]
ROW_LENGTH = 40
SLOTS = 3


def build():
    rows_at = 144 + 144 * len(VARS)
    data = bytearray(rows_at + SLOTS * ROW_LENGTH)
    struct.pack_into("<i", data, 4, 1)
    struct.pack_into("<iiii", data, 24, len(VARS), 144, SLOTS, ROW_LENGTH)
    for i in range(SLOTS):
        struct.pack_into("<ii", data, 48 + 16 * i, i + 1, rows_at + i * ROW_LENGTH)
    for i, (name, kind, offset, count) in enumerate(VARS):
        at = 144 + 144 * i
        struct.pack_into("<iii", data, at, kind, offset, count)
        data[at + 16:at + 16 + len(name)] = name.encode()
    for i in range(SLOTS):
        row = rows_at + i * ROW_LENGTH
        struct.pack_into("<dfiiiIBB", data, row, 12.5 * i, 3.25, 1, 2, 3, 255, 1, 0)
        data[row + 30:row + 33] = b"Spa"
    return data


def damaged(offset, fmt, value):
    data = build()
    struct.pack_into(fmt, data, offset, value)
    return data


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "intact": build(),
        "variable_count_huge": damaged(24, "<i", 0x7FFFFFFF),
        "row_count_huge": damaged(32, "<i", 0x7FFFFFFF),
        "row_length_huge": damaged(36, "<i", 0x7FFFFFFF),
        "headers_past_end": damaged(28, "<i", 0x7FFFFF00),
        "row_past_end": damaged(48 + 16 * 2 + 4, "<i", 0x7FFFFFF0),
        "value_past_row": damaged(144 + 4, "<i", 36),
        "count_huge": damaged(144 * 3 + 8, "<i", 0x40000001),
        "text_without_zero": damaged(144 * 6 + 4, "<i", 38),
        "cut_short": build()[:600],
        "tiny": build()[:40],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(bytes(data))


if __name__ == "__main__":
    main()
