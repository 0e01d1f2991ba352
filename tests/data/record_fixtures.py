"""What the component record fixture scripts share: the archive's forms of a
counted int list, a counted float list and a text, and the writing of each
record with the record it saves and of its fuzz seed (the primitive id and
version words before the record).

A script imports it after putting tests/data on sys.path."""

import os
import struct

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SEED_FOLDER = os.path.join(ROOT, "tests", "fuzz", "corpus", "component_record")


def int_list(values):
    return struct.pack("<i%di" % len(values), len(values), *values)


def float_list(values):
    return struct.pack("<i%df" % len(values), len(values), *values)


def text(data):
    """A length byte; 0xFF then a 16-bit length; or 0xFF 0xFFFF then a 32-bit one."""
    n = len(data)
    if n < 0xFF:
        prefix = struct.pack("<B", n)
    elif n < 0xFFFE:
        prefix = struct.pack("<BH", 0xFF, n)
    else:
        prefix = struct.pack("<BHI", 0xFF, 0xFFFF, n)
    return prefix + data


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def seed(id_, version, record):
    return struct.pack("<HH", id_, version) + record


def folders(argv, here):
    """The output and seed folders of [OUTPUT_FOLDER [SEED_FOLDER]], made."""
    output = argv[1] if len(argv) > 1 else here
    seeds = argv[2] if len(argv) > 2 else SEED_FOLDER
    os.makedirs(output, exist_ok=True)
    os.makedirs(seeds, exist_ok=True)
    return output, seeds


def write_records(output, seeds, prefix, records, bad_records=()):
    """records: (name, id, version, record, saved); bad_records: (name, id,
    version, record), written as bad_<name>.rec. Every record is also a seed
    named prefix + its file's name."""
    for name, id_, version, record, saved in records:
        write(os.path.join(output, name + ".rec"), record)
        write(os.path.join(output, name + ".saved"), saved)
        write(os.path.join(seeds, prefix + name), seed(id_, version, record))
    for name, id_, version, record in bad_records:
        write(os.path.join(output, "bad_" + name + ".rec"), record)
        write(os.path.join(seeds, prefix + "bad_" + name), seed(id_, version, record))
