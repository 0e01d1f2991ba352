#!/usr/bin/env python3
"""Writes the stored code-image fixtures of the image tests.

Each file holds one stored image exactly as the schematic stream carries it;
the format version is in the file name (vNNN_...). Hostile fixtures start
with "bad_". The fuzz seeds get the same images behind a two-byte version.

Run: python3 tests/data/asm_image/make_fixtures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SEEDS = os.path.join(ROOT, "tests", "fuzz", "corpus", "asm_image_load")


def u8(v): return struct.pack("<B", v)
def i16(v): return struct.pack("<h", v)
def u16(v): return struct.pack("<H", v)
def i32(v): return struct.pack("<i", v)
def f32(v): return struct.pack("<f", v)
def f64(v): return struct.pack("<d", v)


def text(s):
    data = s.encode("cp1252")
    assert len(data) < 255
    return u8(len(data)) + data


def pins(entries):
    return u8(len(entries)) + b"".join(u8(t) + text(n) for t, n in entries)


def refs(version, entries):
    out = i16(len(entries))
    for offset, stage, addend in entries:
        if version < 39:
            out += u16(offset) + u8(stage) + u8(addend // 4)
        elif version < 140:
            out += i32(offset) + u8(stage) + u8(addend // 4)
        else:
            out += i32(offset) + u8(stage) + i32(addend)
    return out


def var_float(version, name, lanes, offset, references):
    values = f32(lanes[0]) if version < 142 else b"".join(f32(x) for x in lanes)
    return u8(1) + text(name) + values + i32(offset) + refs(version, references)


def var_float_array(version, name, count, offset, references, kind, extra=b""):
    out = u8(2) + text(name) + i32(count) + i32(offset) + refs(version, references)
    if version < 38:
        return out
    return out + u8(kind) + extra


def stages(version, buffers):
    out = b""
    for index, data in enumerate(buffers):
        if index == 0 and version < 37:
            continue
        out += i32(len(data)) + data
    return out


def relocations_new(entries):
    out = i32(len(entries))
    for name, is64, stage, offset, addend in entries:
        out += text(name) + u8(1 if is64 else 0) + u8(stage) + i32(offset) + i32(addend)
    return out


def relocations_coded(entries):
    out = i32(len(entries))
    for code, stage, offset, addend in entries:
        out += u8(code) + u8(stage) + i32(offset) + i32(addend)
    return out


def old_lists(version, first, second):
    out = u8(len(first)) + b"".join(u8(c) + struct.pack("<h", o) for c, o in first)
    if version >= 92:
        out += u8(len(second)) + b"".join(u8(c) + struct.pack("<h", o) for c, o in second)
    return out


# Buffer 1 holds 12 bytes, buffer 2 eight, buffer 0 four; reference fields
# and relocation fields lie inside them.
BUFFERS = [bytes([0x90] * 4), bytes(range(0x10, 0x1C)), bytes([0xC3] * 8), b""]
X_REFS = [(0, 1, 0), (4, 1, 16)]


def head(version, inputs, outputs):
    out = u8(2) if version >= 154 else b""
    return out + pins(inputs) + pins(outputs)


def image(version):
    inputs = [(39, "in"), (26, "p")]
    outputs = [(39, "out")]
    body = head(version, inputs, outputs)
    variables = [var_float(version, "x", [1.0, 2.0, 3.0, 4.0], 16, X_REFS)]
    if version >= 138:
        arr = var_float_array(version, "tab", 3, 32, [], 3, i32(0))
    elif version >= 38:
        arr = var_float_array(version, "tab", 3, 32, [], 1, f32(5.0) if version < 142 else b"")
    else:
        arr = var_float_array(version, "tab", 3, 32, [], 0)
    variables.append(arr)
    body += i16(len(variables)) + b"".join(variables)
    body += stages(version, BUFFERS)
    if version >= 143:
        body += relocations_new([("sine", False, 1, 8, 4), ("p_counter", False, 2, 0, 4)])
    elif version >= 141:
        body += relocations_coded([(1, 1, 8, 4), (2, 2, 0, 0)])
    else:
        # First list: code 52 is "sawtooth" (52 mod 50) in stage 2 (52 div 50 + 1).
        body += old_lists(version, [(52, 0)] if version >= 37 else [(1, 8)], [(1, 0)])
    return body


def empty_image():
    return u8(2) + u8(0) + u8(0) + i16(0) + i32(0) * 4 + i32(0)


def hostile():
    v = 156
    base = head(v, [], [])
    one_var = i16(1) + var_float(v, "x", [0, 0, 0, 0], 0, [(0, 1, 0)])
    four = BUFFERS
    return {
        "bad_v156_stage_size_negative.bin": base + i16(0) + i32(-1),
        "bad_v156_stage_size_huge.bin": base + i16(0) + i32(0x7FFFFFFF) + bytes(10),
        "bad_v156_relocation_at_end.bin": base + i16(0) + stages(v, four) + relocations_new([("sine", False, 1, 12, 0)]),
        "bad_v120_old_code_250.bin": head(120, [], []) + i16(0) + stages(120, four) + old_lists(120, [(250, 0)], []),
        "bad_v156_var_tag_9.bin": base + i16(1) + u8(9) + text("q") + bytes(16),
        "bad_v156_array_count_huge.bin": base + i16(1) + var_float_array(v, "a", 0x7FFFFFFF, 0, [], 0) + stages(v, four) + i32(0),
        "bad_v156_reference_past_buffer.bin": base + i16(1) + var_float(v, "x", [0, 0, 0, 0], 0, [(10, 1, 0)]) + stages(v, four) + i32(0),
        "bad_v156_var_count_negative.bin": base + i16(-5),
        "bad_v156_reference_stage_7.bin": base + i16(1) + var_float(v, "x", [0, 0, 0, 0], 0, [(0, 7, 0)]) + stages(v, four) + i32(0),
        "bad_v156_truncated.bin": (base + one_var + stages(v, four))[:-3],
        # Images that claim x86_32 and read to their end but point outside their code.
        "bad_v156_x86_32_relocation_past_code.bin": u8(1) + base[1:] + i16(0) + stages(v, four)
        + relocations_new([("p_counter", False, 2, 0x1000, 0)]),
        "bad_v156_x86_32_reference_past_code.bin": u8(1) + base[1:] + i16(1)
        + var_float(v, "x", [0, 0, 0, 0], 0, [(0x1000, 2, 0)]) + stages(v, four) + i32(0),
    }


def main():
    os.makedirs(SEEDS, exist_ok=True)
    files = {"v156_empty.bin": empty_image()}
    for version in (36, 91, 120, 141, 142, 143, 153, 156):
        files["v%03d_image.bin" % version] = image(version)
    files.update(hostile())
    for name, data in sorted(files.items()):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        version = int(name.split("_")[1 if name.startswith("bad_") else 0][1:])
        with open(os.path.join(SEEDS, name), "wb") as f:
            f.write(i16(version) + data)


if __name__ == "__main__":
    main()
