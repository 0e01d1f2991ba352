"""Writes stored Ruby component records at every version the reader knows,
the records it must refuse, and a seed corpus for the record fuzz target.

The state blob is made by ruby3.1 itself (Marshal format 4.8), and the script
checks that it decodes back to the expected [@ins, @outs, state]."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import record_fixtures  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(record_fixtures.ROOT, "tests", "fuzz", "corpus", "ruby_component_record")
VERSION_SEED_BYTE = {115: 0, 116: 1, 118: 2, 119: 3, 120: 4, 143: 5, 150: 6, 153: 7, 156: 8}

FLOAT, INT, STRING, VALUE = 2, 3, 1, 51

# Code with methods: the record's state goes through doLoad and doSave.
STATEFUL = (b"def loadState v\n  @kept = v\nend\n"
            b"def saveState\n  @kept\nend\n")
BLOB_SCRIPT = 'print Marshal.dump([[2.5, 7], ["ok"], "kept"])'
BLOB_EXPECTED = '[[2.5, 7], ["ok"], "kept"]'


def make_blob():
    blob = subprocess.run(["ruby3.1", "-e", BLOB_SCRIPT], check=True, capture_output=True).stdout
    decoded = subprocess.run(["ruby3.1", "-e", "p Marshal.load(STDIN.read)"], input=blob, check=True,
                             capture_output=True).stdout.decode().strip()
    assert decoded == BLOB_EXPECTED, decoded
    return blob


def pins(entries):
    return b"".join(struct.pack("<h", kind) + record_fixtures.text(name.encode("cp1252")) for kind, name in entries)


def record(version, code, width=40.0, height=25.0, panel=(6.0, 0.5), halted=0, inputs=(), outputs=(),
           blob=b"", flags=None, counts=None, raw_pins=None):
    data = record_fixtures.text(code) + struct.pack("<ff", width, height)
    if version > 118:
        data += struct.pack("<ff", *panel)
    if version > 119:
        data += struct.pack("<B", halted)
    if version > 115:
        n, m = counts if counts is not None else (len(inputs), len(outputs))
        data += struct.pack("<ii", n, m)
        data += raw_pins if raw_pins is not None else pins(inputs) + pins(outputs)
    if version > 117:
        data += struct.pack("<i", len(blob)) + blob
    if version > 152:
        pairs = sorted((flags or {}).items())
        data += struct.pack("<i", len(pairs)) + b"".join(struct.pack("<ii", k, v) for k, v in pairs)
    elif version > 143:
        flat = flags or []
        data += struct.pack("<i", len(flat)) + b"".join(struct.pack("<i", v) for v in flat)
    return data


def main():
    blob = make_blob()
    two_in = [(FLOAT, "a"), (INT, "b")]
    one_out = [(STRING, "sum")]
    records = {
        "v115": (115, record(115, b"1 + 1", width=20.0, height=10.0)),
        "v116": (116, record(116, b"", width=20.0, height=10.0, inputs=two_in, outputs=one_out)),
        "v118": (118, record(118, b"", inputs=two_in, outputs=one_out, blob=b"")),
        "v119": (119, record(119, b"", panel=(3.0, 1.5), inputs=two_in)),
        "v120": (120, record(120, b"", panel=(3.0, 1.5), halted=1, inputs=two_in)),
        "v143": (143, record(143, b"", halted=1, inputs=two_in, outputs=one_out)),
        "v150": (150, record(150, b"x\ny\nz\nw\nv", flags=[0, 0, 0, 0, 2])),
        "v153": (153, record(153, b"x\ny\nz\nw\nv", flags={4: 2})),
        "v156": (156, record(156, STATEFUL, inputs=two_in, outputs=one_out, blob=blob, flags={1: 1})),
    }
    bad = {
        "bad_count_negative": record(156, b"", counts=(-1, 0), raw_pins=b""),
        "bad_count_huge": record(156, b"", counts=(2**31 - 1, 0), raw_pins=b""),
        "bad_pin_type": record(156, b"", inputs=[(52, "x")]),
        "bad_short_blob": record(156, b"", inputs=two_in)[:-8] + struct.pack("<i", 100) + b"abc",
    }
    os.makedirs(SEEDS, exist_ok=True)
    for name, (version, data) in records.items():
        record_fixtures.write(os.path.join(HERE, name + ".rec"), data)
        record_fixtures.write(os.path.join(SEEDS, name), bytes([VERSION_SEED_BYTE[version]]) + data)
    for name, data in bad.items():
        record_fixtures.write(os.path.join(HERE, name + ".rec"), data)
        record_fixtures.write(os.path.join(SEEDS, name), bytes([VERSION_SEED_BYTE[156]]) + data)


if __name__ == "__main__":
    main()
