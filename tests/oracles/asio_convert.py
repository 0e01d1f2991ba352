#!/usr/bin/python3
"""Reference conversions between a sound driver's samples and floats, per
sample type, written from the conversion tables: each input file of a folder
gets its expected result beside it.

  in_<type>.bin   driver samples   -> in_<type>.expected   float32 LE
  out_<type>.bin  float32 LE       -> out_<type>.expected  driver samples,
                                      no file when the driver buffer is left alone

Out-of-range floats saturate to [-1, 1] and NaN gives 0 before scaling.
"""
import os
import sys

import numpy as np

ZERO_BYTES = {0: 2, 1: 3, 2: 4, 3: 4, 4: 8, 20: 8}
ZERO_BYTES.update({t: 4 for t in (8, 9, 10, 11, 24, 25, 26, 27)})
# Bytes per sample of every type, for reading a file of frames; 4 otherwise.
SAMPLE_BYTES = dict(ZERO_BYTES)
SAMPLE_BYTES.update({16: 2, 17: 3, 18: 4, 19: 4})


def convert_input(kind, raw):
    if kind == 16:
        return np.frombuffer(raw, "<i2").astype(np.float32) * np.float32(2.0 ** -15)
    if kind == 17:
        b = np.frombuffer(raw, np.uint8).reshape(-1, 3).astype(np.uint32)
        value = ((b[:, 0] << 8) | (b[:, 1] << 16) | (b[:, 2] << 24)).view(np.int32)
        return value.astype(np.float32) * np.float32(2.0 ** -8) * np.float32(2.0 ** -23)
    if kind == 18:
        return (np.frombuffer(raw, "<i4").astype(np.float64) * 2.0 ** -31).astype(np.float32)
    if kind == 19:
        return np.frombuffer(raw, "<f4").copy()
    return np.zeros(len(raw) // SAMPLE_BYTES.get(kind, 4), np.float32)


def saturated(x):
    x = np.where(np.isnan(x), np.float32(0.0), x)
    return np.clip(x, np.float32(-1.0), np.float32(1.0)).astype(np.float32)


def convert_output(kind, floats):
    frames = len(floats)
    if kind == 19:
        return floats.astype("<f4").tobytes()
    x = saturated(floats)
    if kind == 16:
        return np.trunc(x.astype(np.float64) * 32767.49999).astype("<i2").tobytes()
    if kind == 17:
        value = np.trunc(x * np.float32(8388607.0)).astype(np.int64).astype(np.uint32)
        out = np.empty((frames, 3), np.uint8)
        for shift, column in ((0, 0), (8, 1), (16, 2)):
            out[:, column] = (value >> shift) & 0xFF
        return out.tobytes()
    if kind == 18:
        return np.trunc(x.astype(np.float64) * 2147483647.49999).astype("<i4").tobytes()
    if kind in ZERO_BYTES:
        return bytes(ZERO_BYTES[kind] * frames)
    return None


def main(folder):
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".bin"):
            continue
        direction, kind = name[:-4].split("_")
        kind = int(kind)
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        target = os.path.join(folder, name[:-4] + ".expected")
        if direction == "in":
            result = convert_input(kind, data).astype("<f4").tobytes()
        else:
            result = convert_output(kind, np.frombuffer(data, "<f4"))
        if result is not None:
            with open(target, "wb") as f:
                f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
