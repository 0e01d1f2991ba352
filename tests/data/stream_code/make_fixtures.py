#!/usr/bin/env python3
"""Writes the stored code-component fixtures of the stream_code tests.

Each vNNN_*.bin holds a uint16 format version followed by one component's
data record (what LoadBinData reads after the common component part). The
compiled images of the current layout (image_x86_32.bin, image_x86_64.bin)
were written by our own image writer from ASM_TEXT (the tests check that it
still writes them so); the old layout's images are built here field by field.
The fuzz seeds get the same records behind one byte: bit 0 set for the DSP
code component, bit 1 set to load with the engine's export flag.

Run: python3 tests/data/stream_code/make_fixtures.py [OUT_DIR [SEED_DIR]]
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SEEDS = os.path.join(ROOT, "tests", "fuzz", "corpus", "stream_code_load")

ASM_TEXT = "streamin a; streamout b; movaps xmm0,a; mulps xmm0,a; movaps b,xmm0;"
DSP_TEXT = "streamin x; streamout y; y = x*2;"
COMPATIBILITY = "# COMPATIBILITY_3_0_8 // remove this line and check for errors\r\n"

STREAM = 39
TEMPLATE = 20


def u8(v): return struct.pack("<B", v)
def i16(v): return struct.pack("<h", v)
def u16(v): return struct.pack("<H", v)
def i32(v): return struct.pack("<i", v)
def f32(v): return struct.pack("<f", v)


def text(s):
    data = s.encode("cp1252")
    assert len(data) < 255
    return u8(len(data)) + data


def stored_image(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


def old_image(version, inputs, outputs):
    """An image of the old layout: no architecture byte, no variables."""
    def pins(names):
        return u8(len(names)) + b"".join(u8(STREAM) + text(n) for n in names)
    out = pins(inputs) + pins(outputs) + i16(0)
    for _ in range(4 if version >= 37 else 3):
        out += i32(1) + b"\xc3"
    if version < 141:
        out += u8(0)
        if version >= 92:
            out += u8(0)
    else:
        out += i32(0)
    return out


def line_flags(version, flags):
    """flags: a list for the array layout (144..152), pairs from 153 on."""
    if version < 144:
        assert not flags
        return b""
    if version < 153:
        return i32(len(flags)) + b"".join(i32(v) for v in flags)
    return i32(len(flags)) + b"".join(i32(line) + i32(value) for line, value in flags)


def current(version, source, images, flags=(), size=(20.0, 18.0), pins=(1, 1)):
    out = f32(size[0]) + f32(size[1]) + u8(pins[0]) + u8(pins[1]) + text(source)
    out += line_flags(version, list(flags))
    out += u8(len(images)) + b"".join(images)
    return u16(version) + out


def old(version, source, flags=(), first_image=True, second_image=True, size=(24.0, 10.0), pins=(1, 1)):
    image = old_image(version, ["x"], ["y"])
    out = (u8(1) + image) if first_image else u8(0)
    out += text(source)
    out += f32(size[0]) + f32(size[1]) + u8(pins[0]) + u8(pins[1])
    out += text("dropped") + u8(7)
    if version >= 86:
        out += (u8(1) + image) if second_image else u8(0)
    out += line_flags(version, list(flags))
    return u16(version) + out


def outside_relocation(image):
    """The image with one relocation past the end of its per-sample code: it
    reads to its end but fails its own checks."""
    assert image[-4:] == i32(0)
    return image[:-4] + i32(1) + text("sine") + u8(0) + u8(2) + i32(0x10000) + i32(0)


def fixtures():
    x64 = stored_image("image_x86_64.bin")
    x32 = stored_image("image_x86_32.bin")
    dsp112 = "streamin x; streamout y;\r\nstage ( 1 ) { y = x; }\r\nstage(10) { y = x; }\r\nstage  (1){ y = x; }\r\n"
    asm112 = "streamin a; streamout b;\r\nstage 1 ;\r\nmovaps xmm0,a;\r\nstage10;\r\nstage1;movaps b,xmm0;\r\n"
    return {
        "v156_asm_x86_64.bin": current(156, ASM_TEXT, [x64], flags=[(2, 1), (5, 0x100)]),
        "v156_asm_exported.bin": current(156, "", [x64]),
        "v156_asm_exported_x86_32.bin": current(156, "", [x32]),
        "v156_asm_x86_32.bin": current(156, ASM_TEXT, [x32]),
        "v156_asm_x86_64_bad_relocation.bin": current(156, ASM_TEXT, [outside_relocation(x64)]),
        "v156_asm_x86_32_bad_relocation.bin": current(156, ASM_TEXT, [outside_relocation(x32)]),
        "v155_asm_x86_64.bin": current(155, ASM_TEXT, [x64]),
        "v154_asm_x86_32.bin": current(154, ASM_TEXT, [x32], flags=[(0, 1)]),
        "v153_dsp.bin": old(153, DSP_TEXT, flags=[(3, 1), (7, 2)]),
        "v150_dsp.bin": old(150, DSP_TEXT, flags=[0, 5, 0, 1, 2]),
        "v143_dsp.bin": old(143, DSP_TEXT, second_image=False),
        "v138_dsp.bin": old(138, DSP_TEXT, first_image=False),
        "v112_dsp.bin": old(112, dsp112),
        "v112_asm.bin": old(112, asm112),
        "v086_dsp.bin": old(86, DSP_TEXT),
        "v085_dsp.bin": old(85, DSP_TEXT),
    }


def hostile():
    """Damaged records, for the fuzz seeds only."""
    x64 = stored_image("image_x86_64.bin")
    head = f32(20.0) + f32(18.0) + u8(1) + u8(1) + text(ASM_TEXT)
    return {
        "bad_v156_flag_count_negative": u16(156) + head + i32(-1) + u8(0),
        "bad_v156_flag_count_huge": u16(156) + head + i32(0x10000000) + i32(1) + i32(1),
        "bad_v156_image_count_255": u16(156) + head + i32(0) + u8(255) + x64,
        "bad_v156_image_truncated": u16(156) + head + i32(0) + u8(1) + x64[: len(x64) // 2],
        "bad_v156_width_nan": u16(156) + struct.pack("<I", 0x7FC00000) + head[4:] + i32(0) + u8(0),
        "bad_v150_flag_count_huge": old(150, DSP_TEXT)[:-4] + i32(0x7FFFFFFF) + i32(1),
        "bad_v153_old_image_var_count_negative": u16(153) + u8(1) + u8(0) + u8(0) + i16(-1) + old(153, DSP_TEXT)[2:],
    }


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    seed_dir = sys.argv[2] if len(sys.argv) > 2 else SEEDS
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(seed_dir, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        dsp = name.endswith("_dsp.bin")
        for flags in ((1 if dsp else 0), (3 if dsp else 2)):
            with open(os.path.join(seed_dir, "%s_%d" % (name[:-4], flags)), "wb") as f:
                f.write(u8(flags) + data)
    for name, data in hostile().items():
        with open(os.path.join(seed_dir, name), "wb") as f:
            f.write(u8(0) + data)


if __name__ == "__main__":
    main()
