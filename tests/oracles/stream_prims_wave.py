#!/usr/bin/python3
"""Independent numpy models of the wave memory primitives, compared with what
tessark-primrun renders.

usage: stream_prims_wave.py --runner TESSARK-PRIMRUN [--samples N] [--seed S] CASE...
       stream_prims_wave.py --list

Readers at rounded, clamped indexes (mono, stereo, slices), the hop reader
with exponents 0, 3 and 12, the array reader with a missing entry, both
writers in the main process (lane 0 only) and the table oscillator on a
1024 x 2048 table. Outputs and written memories must match bit for bit.
Exit status 0 when every case holds.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

F32 = np.float32
READ, HOP, ARRAY_READ, WRITE_MONO, WRITE_STEREO, TABLE = 451, 532, 1183, 355, 345, 1184


class Runner:
    def __init__(self, path, folder):
        self.path = path
        self.folder = folder
        self.count = 0

    def file(self, data):
        self.count += 1
        name = os.path.join(self.folder, "f%d.raw" % self.count)
        np.ascontiguousarray(data).tofile(name)
        return name

    def run(self, pid, samples, outputs, streams=(), args=(), mem_out=False):
        command = [self.path, str(pid), "--samples", str(samples)]
        for pin, data in streams:
            command += ["--stream", str(pin), self.file(data.astype(F32))]
        out = os.path.join(self.folder, "out.raw")
        written = os.path.join(self.folder, "mem.raw")
        command += [str(a) for a in args] + ["--out", out]
        if mem_out:
            command += ["--mem-out", written]
        subprocess.run(command, check=True)
        raw = np.fromfile(out, dtype=F32).reshape(samples, outputs, 4)
        result = [raw[:, k, :] for k in range(outputs)]
        if mem_out:
            result.append(np.fromfile(written, dtype=F32))
        return result


def indexes(rng, samples, low, high):
    x = rng.uniform(low, high, size=(samples, 4)).astype(F32)
    # Halves, NaN and infinities.
    halves = rng.random((samples, 4)) < 0.1
    x[halves] = np.floor(x[halves]) + F32(0.5)
    special = rng.random((samples, 4)) < 0.03
    x[special] = rng.choice(np.array([np.nan, np.inf, -np.inf, 2.5, 1.5, -0.0, 1e30], dtype=F32), size=special.sum())
    return x


def clamped(x, last):
    """max(x, 0) as maxps gives it (NaN becomes 0), then min with last, rounded to even."""
    x = np.where(x > 0, x, F32(0))
    x = np.where(x < last, x, F32(last))
    return np.rint(x).astype(np.int64)


def model_read(data, channels, idx, hop_mask=0):
    samples = idx.shape[0]
    left = np.zeros((samples, 4), F32)
    right = np.zeros((samples, 4), F32)
    frames = len(data) // 2 if channels == 2 else len(data)
    last = F32(frames - 1)
    l_now = np.zeros(4, F32)
    r_now = np.zeros(4, F32)
    for s in range(samples):
        if (s & hop_mask) == 0 and channels != 0 and frames > 0:
            i = clamped(idx[s], last)
            if channels == 2:
                l_now, r_now = data[2 * i], data[2 * i + 1]
            else:
                l_now = r_now = data[i]
        left[s], right[s] = l_now, r_now
    return [left, right]


def case_read(runner, rng, samples, channels, count, hop=None):
    data = rng.uniform(-1, 1, size=count).astype(F32)
    frames = count // 2 if channels == 2 else count
    idx = indexes(rng, samples, -3, frames + 3)
    pid = READ if hop is None else HOP
    args = ["--mem", 0, runner.file(data), channels]
    if hop is not None:
        args += ["--int", 2, hop]
    got = runner.run(pid, samples, 2, streams=[(1, idx)], args=args)
    mask = 0 if hop is None else (1 << min(max(hop, 0), 12)) - 1
    return model_read(data, channels, idx, mask), got


def case_array(runner, rng, samples):
    memories = [(rng.uniform(-1, 1, 40).astype(F32), 1), (rng.uniform(-1, 1, 64).astype(F32), 2), None,
                (rng.uniform(-1, 1, 8).astype(F32), 1)]
    entries = ",".join("-" if m is None else "%s:%d" % (runner.file(m[0]), m[1]) for m in memories)
    number = rng.uniform(-1.5, 4.5, size=(samples, 4)).astype(F32)
    number[rng.random((samples, 4)) < 0.02] = np.nan
    idx = indexes(rng, samples, -3, 40)
    got = runner.run(ARRAY_READ, samples, 2, streams=[(1, number), (2, idx)], args=["--mem-array", 0, entries])
    left = np.zeros((samples, 4), F32)
    right = np.zeros((samples, 4), F32)
    l_now = np.zeros(4, F32)
    r_now = np.zeros(4, F32)
    last = F32(len(memories) - 1)
    for s in range(samples):
        w = clamped(number[s], last)
        for lane in (3, 2, 1, 0):
            memory = memories[w[lane]]
            if memory is None:
                break
            data, channels = memory
            limit = F32((len(data) // 2 if channels == 2 else len(data)) - 1)
            i = clamped(idx[s, lane:lane + 1], limit)[0]
            if channels == 2:
                l_now[lane], r_now[lane] = data[2 * i], data[2 * i + 1]
            else:
                l_now[lane] = r_now[lane] = data[i]
        left[s], right[s] = l_now, r_now
    return [left, right], got


def case_write(runner, rng, samples, stereo):
    count = 64
    channels = 2 if stereo else 1
    data = rng.uniform(-1, 1, size=count).astype(F32)
    frames = count // 2 if stereo else count
    idx = indexes(rng, samples, -3, frames + 3)
    left = rng.uniform(-1, 1, size=(samples, 4)).astype(F32)
    right = rng.uniform(-1, 1, size=(samples, 4)).astype(F32)
    streams = [(1, idx), (2, left)] + ([(3, right)] if stereo else [])
    got = runner.run(WRITE_STEREO if stereo else WRITE_MONO, samples, 2 if stereo else 1, streams=streams,
                     args=["--mem", 0, runner.file(data), channels], mem_out=True)
    memory = data.copy()
    last = F32(frames - 1)
    for s in range(samples):
        x = idx[s, 0]
        x = x if x > 0 else F32(0)
        if not x <= last:
            continue
        i = int(np.rint(x))
        if stereo:
            memory[2 * i], memory[2 * i + 1] = left[s, 0], right[s, 0]
        else:
            memory[i] = left[s, 0]
    expected = [left] + ([right] if stereo else []) + [memory]
    return expected, got


def table_1024():
    """1024 waves of 2048 samples: wave k the sum of its first k harmonics."""
    waves = 1024
    phase = np.arange(2 * waves) / (2 * waves)
    table = np.zeros((waves, 2 * waves))
    partial = np.zeros(2 * waves)
    for k in range(waves):
        if k > 0:
            partial += np.sin(2 * np.pi * k * phase) / k
        table[k] = partial
    return table.astype(F32).ravel()


def case_table(runner, rng, samples):
    table = table_1024()
    rate = np.full((samples, 4), F32(0.0104), F32)
    rate[:, 1] = F32(0.0031)
    rate[:, 2] = F32(0.3)
    rate[:, 3] = F32(-0.05)
    offset = np.zeros((samples, 4), F32)
    offset[:, 2] = F32(0.25)
    offset[:, 3] = rng.uniform(-0.5, 0.5, size=samples).astype(F32)
    reset = np.zeros((samples, 4), np.uint32)
    reset[samples // 3:samples // 3 + 5, :] = 0xFFFFFFFF
    reset[2 * samples // 3, 1] = 0xFFFFFFFF
    got = runner.run(TABLE, samples, 1, streams=[(1, rate), (2, offset), (3, reset.view(F32))],
                     args=["--mem", 0, runner.file(table), 0])
    out = np.zeros((samples, 4), F32)
    ramp = np.zeros(4, F32)
    prev = np.zeros(4, bool)
    waves = 1024
    for s in range(samples):
        now = reset[s] != 0
        edge = now & ~prev
        prev = now
        p = np.where(edge, F32(0), ramp).astype(F32)
        wave = np.rint(np.minimum(1.0 / rate[s].astype(np.float64), waves - 1) - 0.5).astype(np.int64) & (waves - 1)
        base = wave << 11
        r = (p + rate[s] * F32(0.5)).astype(F32)
        ramp = (r - np.trunc(r)).astype(F32)
        x = ((p + offset[s]).astype(F32) * F32(2 * waves)).astype(F32)
        j = np.rint(x).astype(np.int64)
        lower = table[base + (j & (2 * waves - 1))]
        upper = table[base + ((j + 1) & (2 * waves - 1))]
        t = ((x - j.astype(F32)).astype(F32) + F32(0.5)).astype(F32)
        out[s] = (lower + ((upper - lower).astype(F32) * t).astype(F32)).astype(F32)
    return [out], got


CASES = {
    "read_mono": lambda r, g, n: case_read(r, g, n, 1, 37),
    "read_stereo": lambda r, g, n: case_read(r, g, n, 2, 38),
    "read_slice": lambda r, g, n: case_read(r, g, n, 0, 20),
    "hop_0": lambda r, g, n: case_read(r, g, n, 1, 37, hop=0),
    "hop_3": lambda r, g, n: case_read(r, g, n, 2, 38, hop=3),
    "hop_12": lambda r, g, n: case_read(r, g, n, 1, 37, hop=12),
    "hop_clamped": lambda r, g, n: case_read(r, g, n, 1, 37, hop=40),
    "array_read": case_array,
    "write_mono": lambda r, g, n: case_write(r, g, n, False),
    "write_stereo": lambda r, g, n: case_write(r, g, n, True),
    "table": case_table,
}


def compare(name, expected, got):
    failures = []
    for k, (want, have) in enumerate(zip(expected, got)):
        want = np.asarray(want, F32)
        same = (want.view(np.uint32) == have.view(np.uint32)) | (np.isnan(want) & np.isnan(have))
        if want.shape != have.shape:
            failures.append("%s: result %d has shape %r, the model %r" % (name, k, have.shape, want.shape))
        elif not np.all(same):
            where = tuple(np.argwhere(~same)[0])
            failures.append("%s: result %d at %r is %r, the model gives %r (%d differ)" %
                            (name, k, where, have[where], want[where], np.count_nonzero(~same)))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("--samples", type=int, default=9000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    if options.list:
        print("\n".join(CASES))
        return 0
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        runner = Runner(options.runner, folder)
        for name in options.cases or CASES:
            if name not in CASES:
                failures.append("no case " + name)
                continue
            rng = np.random.default_rng(options.seed)
            expected, got = CASES[name](runner, rng, options.samples)
            failures += compare(name, expected, got)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("wave memory primitives ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
