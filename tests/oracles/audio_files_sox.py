#!/usr/bin/python3
"""Judges the WAV reader and writer with sox.

Reading: sox makes 8-, 16-, 24- and 32-bit PCM and float files (-t wavpcm,
so the header is a plain PCM or float one) at 1, 2 and 6 channels, one with
a comment (a LIST chunk); our values must equal `sox -D FILE -t f32 -` bit
for bit (32-bit integers: sox's integers by the reader's table).

Writing: for every format code, `sox --i` must report our channels, rate,
precision, encoding and sample count, and sox's decode of our file must
equal numpy's conversion of the input by the writer's table (truncation,
saturation, NaN as silence).

usage: audio_files_sox.py --runner PATH
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

ENCODINGS = [("u8", "unsigned-integer", 8), ("s16", "signed-integer", 16), ("s24", "signed-integer", 24),
             ("s32", "signed-integer", 32), ("f32", "floating-point", 32)]


def sox_floats(path):
    out = subprocess.run(["sox", "-D", path, "-t", "f32", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(out, dtype="<f4")


def ours(runner, path):
    result = subprocess.run([runner, "read", path], capture_output=True)
    if result.returncode != 0:
        raise AssertionError("%s: reader failed (%d)" % (path, result.returncode))
    return np.frombuffer(result.stdout, dtype="<f4")


def same_bits(a, b):
    return a.shape == b.shape and np.array_equal(a.view("<u4"), b.view("<u4"))


def reference(path, name):
    """sox's decode; for 32-bit integers sox's own float conversion rounds
    to 25 bits, so the stored integers are taken and converted by the
    reader's table (x 2^-31 in double precision, then to float)."""
    if name != "s32":
        return sox_floats(path)
    out = subprocess.run(["sox", "-D", path, "-t", "s32", "-"], check=True, capture_output=True).stdout
    return (np.frombuffer(out, dtype="<i4").astype(np.float64) / 2147483648.0).astype(np.float32)


def check_reading(runner, folder):
    failures = []
    for name, encoding, bits in ENCODINGS:
        for channels in (1, 2, 6):
            path = os.path.join(folder, "%s_%d.wav" % (name, channels))
            command = ["sox", "-D", "-n", "-r", "44100", "-c", str(channels), "-t", "wavpcm", "-e", encoding,
                       "-b", str(bits), path, "synth", "0.05", "sine", "440", "sine", "1000", "noise"]
            if name == "s16" and channels == 2:
                command[7:7] = ["--comment", "made for the reader test"]
            subprocess.run(command, check=True, capture_output=True)
            if not same_bits(ours(runner, path), reference(path, name)):
                failures.append(path)
    return failures


def sox_to_float(sample):
    """sox's own conversion of its 32-bit samples to floats: rounded to 25
    bits (half up), the largest ones held at 1."""
    sample = sample.astype(np.int64)
    rounded = ((sample + 64) & ~127).astype(np.float64) / 2147483648.0
    return np.where(sample > 2 ** 31 - 1 - 64, 1.0, rounded).astype(np.float32)


def expected(code, x):
    """The writer's table with saturation, as sox decodes it to floats."""
    x = x.astype(np.float32)
    with np.errstate(invalid="ignore", over="ignore"):
        if code == 0:
            scaled = np.where(np.isnan(x), np.float32(128), (x + np.float32(1)) * np.float32(128))
            u = np.clip(np.trunc(scaled), 0, 255).astype(np.int64)
            return sox_to_float((u - 128) << 24)
        if code == 1:
            s = np.clip(np.trunc(np.nan_to_num(x * np.float32(32768), nan=0.0)), -32768, 32767).astype(np.int64)
            return sox_to_float(s << 16)
        e = np.clip(np.trunc(np.nan_to_num(x.astype(np.float64) * 2147483648.0, nan=0.0)), -2 ** 31, 2 ** 31 - 1)
        e = e.astype(np.int64)
        if code == 2:
            return sox_to_float((e >> 8) << 8)
        if code == 3:
            return sox_to_float(e)
        # Floats as they are; sox holds samples as 32-bit integers, so its
        # decode clips them to full scale.
        return np.clip(x, -1.0, 1.0).astype(np.float32)


def check_writing(runner, folder):
    failures = []
    rng = np.random.default_rng(20261214)
    base = rng.uniform(-1.2, 1.2, 999).astype(np.float32)
    specials = np.array([1.0, -1.0, 1.5, -1.5, np.nan, 0.0, 0.5], dtype=np.float32)
    info = {0: ("8-bit", "Unsigned"), 1: ("16-bit", "Signed"), 2: ("24-bit", "Signed"), 3: ("32-bit", "Signed"),
            4: ("32-bit", "Floating")}
    for code in range(5):
        for channels in (1, 2):
            x = np.concatenate([specials, base])
            if code == 4:
                # Values that sox's integers hold exactly; no NaN.
                x = np.round(np.concatenate([specials[:4], base]) * 2.0 ** 20) / 2.0 ** 20
            x = x[: (len(x) // channels) * channels].astype(np.float32)
            if channels == 1 and len(x) % 2 == 0:
                x = x[:-1]  # an odd data chunk for the narrow codes
            source = os.path.join(folder, "in_%d_%d.f32" % (code, channels))
            target = os.path.join(folder, "out_%d_%d.wav" % (code, channels))
            x.astype("<f4").tofile(source)
            subprocess.run([runner, "write", str(code), "32000", str(channels), source, target], check=True)
            report = subprocess.run(["sox", "--i", target], check=True, capture_output=True, text=True).stdout
            precision, encoding = info[code]
            for needle in ("Channels       : %d" % channels, "Sample Rate    : 32000",
                           "Duration       : ", "= %d samples" % (len(x) // channels), encoding):
                if needle not in report:
                    failures.append("%s: sox --i lacks %r" % (target, needle))
            if precision not in report and "Precision      : 25-bit" not in report:
                failures.append("%s: precision %s not reported" % (target, precision))
            got = sox_floats(target)
            want = expected(code, x)
            if not same_bits(got, want):
                bad = np.nonzero(got.view("<u4") != want.view("<u4"))[0] if got.shape == want.shape else []
                failures.append("%s: %d values differ %s" % (target, len(bad), list(bad[:5])))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        failures = check_reading(args.runner, folder) + check_writing(args.runner, folder)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
