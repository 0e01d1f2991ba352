#!/usr/bin/python3
"""Pitch-to-frequency primitives against a numpy model, over tessark-primrun.

usage: stream_pitch.py --runner TESSARK-PRIMRUN [--samples N] [--seed S] [--rates R,R,...]

For each sample rate, the float class (35) must equal the twelve-term series
evaluated in numpy float32 in the same order bit for bit (any NaN matching
any NaN); the double class (1151) must equal it in float64 within 1e-12
(relative above 1); and both must lie within 1e-6 of
440 * 2^((n - 57) / 12) / rate for the notes 33 to 81. The series constants
are the decimal texts the templates hold, read back as the assembler reads
them (to double, then to the variable's type).
Exit status 0 when every check holds.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

F32, F64 = np.float32, np.float64

LN2OVER12 = {F32: "0.0577622652", F64: "0.0577622650"}
# overf03 .. overf12
INVERSE_FACTORIALS = {
    F32: ["0.1666666716", "0.0416666679", "0.0083333338", "0.0013888889", "0.0001984127", "0.0000248016",
          "0.0000027557", "0.0000002756", "0.0000000251", "0.0000000021"],
    F64: ["0.1666666667", "0.0416666667", "0.0083333333", "0.0013888889", "0.0001984127", "0.0000248016",
          "0.0000027557", "0.0000002756", "0.0000000251", "0.0000000021"],
}


def constant(dtype, text):
    return dtype(float(text))


def series(dtype, notes, rate):
    """The template's order: x, the accumulator from x + 1, a running power."""
    base = (F32(440.0) / F32(rate)) if dtype == F32 else (F64(440.0) / F64(F32(rate)))
    factors = [constant(dtype, "0.5")] + [constant(dtype, t) for t in INVERSE_FACTORIALS[dtype]]
    x = (notes.astype(dtype) - dtype(57.0)) * constant(dtype, LN2OVER12[dtype])
    accumulator = x + dtype(1.0)
    power = x
    for factor in factors:
        power = power * x
        accumulator = accumulator + power * factor
    return accumulator * dtype(base)


def render(runner, folder, pid, notes, rate):
    dtype = F64 if pid == 1151 else F32
    source = os.path.join(folder, "notes.raw")
    out = os.path.join(folder, "out.raw")
    np.ascontiguousarray(notes.astype(dtype)).tofile(source)
    subprocess.run([runner, str(pid), "--samples", str(len(notes)), "--rate", str(rate), "--stream", "0", source,
                    "--out", out], check=True)
    return np.fromfile(out, dtype=dtype).reshape(-1, 4)


def notes_for(rng, samples):
    """Every whole note 0..127 and quarter notes around them, then random ones
    over a wide range, with a few non-finite and extreme values."""
    fixed = np.concatenate([np.arange(0.0, 128.0), np.arange(-24.0, 152.0, 0.25)])
    wide = rng.uniform(-60.0, 180.0, size=max(samples * 4 - len(fixed), 0))
    notes = np.concatenate([fixed, wide])[:samples * 4]
    specials = np.array([np.nan, np.inf, -np.inf, 1e30, -1e30, 0.0, -0.0])
    notes[rng.choice(len(notes), size=len(specials), replace=False)] = specials
    return notes.reshape(-1, 4)


def same_bits(want, got):
    return (want.view(np.uint64 if want.dtype == F64 else np.uint32) ==
            got.view(np.uint64 if got.dtype == F64 else np.uint32)) | (np.isnan(want) & np.isnan(got))


def check_rate(runner, folder, rate, samples, rng):
    failures = []
    notes = notes_for(rng, samples)
    with np.errstate(all="ignore"):
        got32 = render(runner, folder, 35, notes, rate)
        want32 = series(F32, notes, rate)
        good = same_bits(want32, got32)
        if not np.all(good):
            s, lane = np.argwhere(~good)[0]
            failures.append("rate %d float: note %r gives %r, the model %r (%d lanes differ)" %
                            (rate, notes[s, lane], got32[s, lane], want32[s, lane], np.count_nonzero(~good)))
        got64 = render(runner, folder, 1151, notes, rate)
        want64 = series(F64, notes, rate)
        finite = np.isfinite(want64)
        if not np.array_equal(np.isnan(want64), np.isnan(got64)):
            failures.append("rate %d double: NaN lanes differ from the model" % rate)
        error = np.abs(got64[finite] - want64[finite]) / np.maximum(1.0, np.abs(want64[finite]))
        if error.size and not np.max(error) <= 1e-12:
            failures.append("rate %d double: differs from the model by %g" % (rate, np.max(error)))
    musical = np.repeat(np.arange(33.0, 82.0), 4).reshape(-1, 4)
    exact = 440.0 * np.power(2.0, (musical - 57.0) / 12.0) / rate
    for pid in (35, 1151):
        got = render(runner, folder, pid, musical, rate).astype(F64)
        error = np.max(np.abs(got - exact))
        if not error <= 1e-6:
            failures.append("rate %d id %d: %g away from 440 * 2^((n - 57) / 12) / rate" % (rate, pid, error))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--samples", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--rates", default="44100,48000,96000")
    options = parser.parse_args()
    rng = np.random.default_rng(options.seed)
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for rate in (int(r) for r in options.rates.split(",")):
            failures += check_rate(options.runner, folder, rate, options.samples, rng)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("pitch to frequency ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
