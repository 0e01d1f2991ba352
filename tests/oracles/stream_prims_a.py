#!/usr/bin/python3
"""Independent models of the everyday stream primitives, compared with what
tessark-primrun renders.

usage: stream_prims_a.py --runner TESSARK-PRIMRUN [--samples N] [--seed S] CASE...
       stream_prims_a.py --list

Each case feeds one primitive seeded random inputs (NaN, infinities, signed
zeros, denormals and huge values mixed in), renders it sample by sample and
compares every output lane with a numpy model written from the primitives'
descriptions: bit for bit (any NaN matches any NaN), or within a tolerance
where the case says so. The wave tables are taken from the run time
(--table) after they were checked against a recomputation (wavetables.py).
Exit status 0 when every case holds.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.signal import lfilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wavetables  # noqa: E402

F32, F64 = np.float32, np.float64
INT_MIN = -2147483648
TRUE_MASK = np.uint32(0xFFFFFFFF)


class Runner:
    def __init__(self, path, folder):
        self.path = path
        self.folder = folder
        self.tables = {}

    def run(self, pid, samples, streams=None, args=()):
        command = [self.path, str(pid), "--samples", str(samples)]
        for pin, data in (streams or {}).items():
            name = os.path.join(self.folder, "in%d.raw" % pin)
            np.ascontiguousarray(data).tofile(name)
            command += ["--stream", str(pin), name]
        out = os.path.join(self.folder, "out.raw")
        command += list(args) + ["--out", out]
        subprocess.run(command, check=True)
        return np.fromfile(out, dtype=np.uint8)

    def table(self, name):
        if name not in self.tables:
            path = os.path.join(self.folder, name + ".tab")
            subprocess.run([self.path, "--table", name, path], check=True)
            dtype = F64 if name.startswith("d") else F32
            self.tables[name] = np.fromfile(path, dtype=dtype)
        return self.tables[name]


def split_outputs(raw, samples, kinds):
    """kinds: one dtype per output; returns arrays of shape (samples, 4)."""
    widths = [16 if k == F32 else 32 for k in kinds]
    frame = raw.reshape(samples, sum(widths))
    result, start = [], 0
    for kind, width in zip(kinds, widths):
        result.append(frame[:, start:start + width].copy().view(kind).reshape(samples, 4))
        start += width
    return result


# ---------------------------------------------------------------------------
# Inputs.

def special_values(dtype):
    info = np.finfo(dtype)
    return np.array([np.nan, np.inf, -np.inf, 0.0, -0.0, info.tiny / 4, -info.tiny / 8, info.max / 2,
                     -info.max / 3, 1e30 if dtype == F32 else 1e200], dtype=dtype)


def mixed(rng, dtype, samples, low, high, special=0.02):
    values = rng.uniform(low, high, size=(samples, 4)).astype(dtype)
    mask = rng.random((samples, 4)) < special
    pool = special_values(dtype)
    values[mask] = pool[rng.integers(0, len(pool), size=mask.sum())]
    return values


def masks(rng, samples, toggle=0.05):
    state = rng.random(4) < 0.5
    out = np.empty((samples, 4), dtype=np.uint32)
    for i in range(samples):
        flip = rng.random(4) < toggle
        state = state ^ flip
        out[i] = np.where(state, TRUE_MASK, 0)
    return out


# ---------------------------------------------------------------------------
# Processor conversions as the primitives use them.

def cvt_round(x):
    """cvtps2dq / cvtpd2dq: nearest, ties to even; NaN and overflow give INT_MIN."""
    r = np.rint(x.astype(F64))
    ok = (r >= -2147483648.0) & (r <= 2147483647.0)
    return np.where(ok, np.nan_to_num(r), INT_MIN).astype(np.int64)


def cvt_trunc(x):
    r = np.trunc(x.astype(F64))
    ok = (r >= -2147483648.0) & (r <= 2147483647.0)
    return np.where(ok, np.nan_to_num(r), INT_MIN).astype(np.int64)


def sse_min(a, b):
    """minps/minpd: the second operand when either is NaN or both are zero."""
    return np.where(a < b, a, b)


def sse_max(a, b):
    return np.where(a > b, a, b)


def select(mask, yes, no):
    return np.where(mask, yes, no)


# ---------------------------------------------------------------------------
# Models; each takes the inputs and the tables and returns the outputs.

def model_cos1(dtype, tables, phase):
    table = tables["dsine" if dtype == F64 else "sine"]
    index = cvt_round(phase * dtype(65536)) & 65535
    return [table[index + 16384]]


def model_sin1(dtype, tables, phase):
    table = tables["dsine" if dtype == F64 else "sine"]
    return [table[cvt_round(phase * dtype(65536)) & 65535]]


def model_tan1(dtype, tables, phase):
    table = tables["dsine" if dtype == F64 else "sine"]
    index = cvt_round(phase * dtype(65536)) & 65535
    # The x87 divides in double precision and rounds once to the lane's width.
    quotient = table[index].astype(F64) / table[index + 16384].astype(F64)
    return [quotient.astype(dtype)]


def oscillator_phases(dtype, freq, sync):
    """Per sample: the phase read (p) and the ramp after the advance."""
    samples = len(freq)
    ramp = np.zeros(4, dtype=dtype)
    last = np.zeros(4, dtype=np.uint32)
    read = np.empty((samples, 4), dtype=dtype)
    for i in range(samples):
        edge = (sync[i] != 0) & (last == 0)
        last = sync[i]
        p = np.where(edge, dtype(0), ramp).astype(dtype)
        v = (p + freq[i] * dtype(0.5)).astype(dtype)
        ramp = (v - np.trunc(v)).astype(dtype)
        read[i] = p
    return read


def model_osc_sine(dtype, tables, freq, offset, sync):
    table = tables["dsine" if dtype == F64 else "sine"]
    p = oscillator_phases(dtype, freq, sync)
    return [table[cvt_round((p + offset) * dtype(65536)) & 65535]]


def band_limited(name):
    def model(dtype, tables, freq, offset, sync):
        table = tables[("d" if dtype == F64 else "") + name]
        with np.errstate(all="ignore"):
            reciprocal = (dtype(1) / freq).astype(dtype)
        level = cvt_trunc(sse_min(reciprocal, dtype(1023))) & 1023
        base = level * 2048
        p = oscillator_phases(dtype, freq, sync)
        x = ((p + offset) * dtype(2048)).astype(dtype)
        i = cvt_round(x)
        d = (i.astype(dtype) - x).astype(dtype)
        s1 = table[base + (i & 2047)]
        s2 = table[base + ((i + 1) & 2047)]
        return [(s1 + (s1 - s2) * d).astype(dtype)]
    return model


def model_ramp(_, tables, rate, reset):
    samples = len(rate)
    cnt = np.zeros(4, dtype=F32)
    prev = np.zeros(4, dtype=np.uint32)
    out = np.empty((samples, 4), dtype=F32)
    for i in range(samples):
        rise = (reset[i] != 0) & (prev == 0)
        prev = reset[i]
        c = np.where(rise, F32(0), cnt).astype(F32)
        out[i] = c
        n = (c + rate[i] * F32(0.5)).astype(F32)
        cnt = np.where(~(n < F32(1)), n - F32(1), n).astype(F32)
    return [out]


def model_round(mode):
    def model(dtype, tables, x):
        n = cvt_trunc(x) if mode == "floor" else cvt_round(x)
        return [n.astype(dtype)]
    return model


def model_select(dtype, tables, a, b, mask):
    return [np.where(mask != 0, b, a)]


def model_pack(dtype, tables, *inputs):
    return [np.stack([inputs[k][:, 0] for k in range(4)], axis=1)]


def model_unpack(dtype, tables, x):
    outs = []
    for k in range(4):
        o = np.zeros_like(x)
        o[:, 0] = x[:, k]
        outs.append(o)
    return outs


def model_to_double(_, tables, x):
    return [x.astype(F64)]


def model_to_float(_, tables, x):
    with np.errstate(all="ignore"):
        return [x.astype(F32)]


def model_table_read(values):
    def model(_, tables, __, indexes):
        table = np.zeros(2048, dtype=F32)
        count = min(len(values), 2048)
        table[:count] = np.array(values[:count], dtype=F32)
        return [table[cvt_round(indexes) & 2047]]
    return model


def model_delay_sample(dtype, tables, x):
    out = np.zeros_like(x)
    out[1:] = x[:-1]
    return [out]


def model_delay(length):
    def model(dtype, tables, x, *_):
        n = min(max(length, 1), 262143)
        out = np.zeros_like(x)
        out[n + 1:] = x[:-(n + 1)]
        return [out]
    return model


def model_counter(resets):
    def model(dtype, tables, *_):
        samples = model.samples
        out = np.empty((samples, 4), dtype=dtype)
        count = dtype(0)
        for i in range(samples):
            if i in resets:
                count = dtype(0)
            out[i] = count
            count = dtype(count + dtype(1))
        return [out]
    return model


def model_glide(_, tables, target, time):
    samples = len(target)
    cnt = np.zeros(4, dtype=F32)
    prev = np.zeros(4, dtype=F32)
    step = np.zeros(4, dtype=F32)
    out = np.zeros(4, dtype=F32)
    result = np.empty((samples, 4), dtype=F32)
    for i in range(samples):
        if i % 128 == 0:
            changed = ~(prev == target[i]) & (F32(0) < cnt)
            chosen = np.where(changed, time[i], cnt - F32(128)).astype(F32)
            cnt = np.where(chosen > F32(1), chosen, F32(1)).astype(F32)
            step = np.where(F32(1) < cnt, (target[i] - out) / cnt, F32(0)).astype(F32)
            out = np.where(step == F32(0), target[i], out).astype(F32)
            prev = target[i]
        out = (out + step).astype(F32)
        result[i] = out
    return [result]


def biquad_recurrence(dtype, x, b0, b1, b2, a1, a2):
    samples = len(x)
    d1 = np.zeros(4, dtype=dtype)
    d2 = np.zeros(4, dtype=dtype)
    out = np.empty((samples, 4), dtype=dtype)
    for i in range(samples):
        w = ((x[i] - a1[i] * d1) - a2[i] * d2).astype(dtype)
        y = ((b0[i] * w + b1[i] * d1) + b2[i] * d2).astype(dtype)
        out[i] = y
        if dtype == F32:
            d2 = ((d1 + F32(1e-18)) - F32(1e-18)).astype(F32)
        else:
            d2 = d1
        d1 = w
    return out


def model_biquad(dtype, tables, x, b0, b1, b2, a1, a2):
    return [biquad_recurrence(dtype, x, b0, b1, b2, a1, a2)]


MIDI_CC, MIDI_AT, MIDI_PB, NOTE_ON = 0xB0, 0xD0, 0xE0, 0x90


def model_midi(kind, events, controller=7):
    def model(dtype, tables, *_):
        samples = model.samples
        out = np.zeros((samples, 4), dtype=F32)
        value = F32(0)
        for i in range(samples):
            for status, d1, d2 in events.get(i, []):
                if kind == "cc" and status == MIDI_CC and d1 == controller:
                    value = F32(F32(d2) / F32(127))
                elif kind == "at" and status == MIDI_AT:
                    value = F32(F32(d1) / F32(127))
                elif kind == "pb" and status == MIDI_PB:
                    value = F32(F32(d2 * 128 + d1) * F32(2.0 ** -13) - F32(1))
            out[i] = value
        return [out]
    return model


# ---------------------------------------------------------------------------
# Cases: id, lane type of inputs and outputs, input makers, model, options.

def freq_inputs(dtype, saw):
    def make(rng, samples):
        if saw:
            k = rng.integers(0, 1100, size=(samples, 4)).astype(F64)
            sign = np.where(rng.random((samples, 4)) < 0.2, -1.0, 1.0)
            freq = (sign / (k + 0.5)).astype(dtype)
            mask = rng.random((samples, 4)) < 0.02
            pool = special_values(dtype)
            freq[mask] = pool[rng.integers(0, len(pool), size=mask.sum())]
        else:
            freq = mixed(rng, dtype, samples, -1.2, 1.2)
        return [freq, mixed(rng, dtype, samples, -2, 2), masks(rng, samples)]
    return make


def plain(dtype, count, low=-4, high=4, special=0.02):
    return lambda rng, samples: [mixed(rng, dtype, samples, low, high, special) for _ in range(count)]


def case_table():
    cases = {}

    def add(name, pid, dtype, outs, make, model, args=(), tolerance=None):
        cases[name] = dict(pid=pid, dtype=dtype, outs=outs, make=make, model=model, args=args, tolerance=tolerance)

    for dtype, suffix, ids in ((F32, "", (43, 42, 44, 33, 27, 165)), (F64, "_double", (1146, 1145, 1147, 1148, 1149, 1150))):
        cos, sin, tan, osc, saw, tri = ids
        add("cos1" + suffix, cos, dtype, [dtype], plain(dtype, 1), model_cos1)
        add("sin1" + suffix, sin, dtype, [dtype], plain(dtype, 1), model_sin1)
        add("tan1" + suffix, tan, dtype, [dtype], plain(dtype, 1), model_tan1)
        add("osc_sine" + suffix, osc, dtype, [dtype], freq_inputs(dtype, False), model_osc_sine)
        add("osc_saw" + suffix, saw, dtype, [dtype], freq_inputs(dtype, True), band_limited("sawtooth"))
        add("osc_triangle" + suffix, tri, dtype, [dtype], freq_inputs(dtype, True), band_limited("triangle"))
    add("ramp", 32, F32, [F32], lambda rng, n: [mixed(rng, F32, n, -0.1, 0.3), masks(rng, n, 0.01)], model_ramp)
    for name, pid, dtype, mode in (("round", 1121, F32, "nearest"), ("floor", 1122, F32, "floor"),
                                   ("round_double", 523, F64, "nearest"), ("floor_double", 1120, F64, "floor")):
        add(name, pid, dtype, [dtype], plain(dtype, 1, -1e10, 1e10), model_round(mode))
    add("select", 1139, F32, [F32], lambda rng, n: plain(F32, 2)(rng, n) + [masks(rng, n, 0.3)], model_select)
    add("select_double", 1140, F64, [F64], lambda rng, n: plain(F64, 2)(rng, n) + [masks(rng, n, 0.3)], model_select)
    add("pack", 205, F32, [F32], plain(F32, 4), model_pack)
    add("pack_double", 1130, F64, [F64], plain(F64, 4), model_pack)
    add("unpack", 206, F32, [F32] * 4, plain(F32, 1), model_unpack)
    add("unpack_double", 1131, F64, [F64] * 4, plain(F64, 1), model_unpack)
    add("to_double", 520, F32, [F64], plain(F32, 1), model_to_double)
    add("to_float", 521, F64, [F32], lambda rng, n: [mixed(rng, F64, n, -1e40, 1e40, 0.05)], model_to_float)
    values = [float(v) for v in np.random.default_rng(5).uniform(-1, 1, 1500).astype(F32)]
    add("table_read", 1129, F32, [F32], lambda rng, n: [None, mixed(rng, F32, n, -3000, 3000)],
        model_table_read(values), args=["--array", "0", ",".join(repr(v) for v in values)])
    add("delay_sample", 30, F32, [F32], plain(F32, 1), model_delay_sample)
    add("delay_sample_double", 1143, F64, [F64], plain(F64, 1), model_delay_sample)
    add("delay", 77, F32, [F32], lambda rng, n: plain(F32, 1)(rng, n) + [None], model_delay(37), args=["--int", "1", "37"])
    add("delay_double", 1141, F64, [F64], lambda rng, n: plain(F64, 1)(rng, n) + [None], model_delay(0),
        args=["--int", "1", "0"])
    resets = {0, 1000, 1001, 30000}
    trigger_args = sum((["--trigger", "0", str(s)] for s in sorted(resets)), [])
    add("counter", 343, F32, [F32], lambda rng, n: [None], model_counter(resets), args=trigger_args)
    add("counter_double", 1144, F64, [F64], lambda rng, n: [None], model_counter(resets), args=trigger_args)

    def glide_inputs(rng, samples):
        target = np.repeat(mixed(rng, F32, samples // 300 + 1, -10, 10, 0.05), 300, axis=0)[:samples]
        time = np.repeat(rng.choice(np.array([0, 1, 100, 1000, 5000, -3, np.nan], dtype=F32),
                                    size=(samples // 700 + 1, 4)), 700, axis=0)[:samples]
        return [np.ascontiguousarray(target), np.ascontiguousarray(time)]
    add("glide", 533, F32, [F32], glide_inputs, model_glide)

    def biquad_inputs(dtype):
        def make(rng, samples):
            x = mixed(rng, dtype, samples, -1, 1, 0.0)
            # A slowly moving stable low-pass, with denormal-sized signal stretches.
            x[samples // 2: samples // 2 + 2000] *= dtype(1e-30)
            coefs = [np.full((samples, 4), v, dtype=dtype) for v in (0.02, 0.04, 0.02, -1.56, 0.64)]
            return [x] + coefs
        return make
    add("biquad", 40, F32, [F32], biquad_inputs(F32), model_biquad, tolerance="lfilter32")
    add("biquad_double", 1157, F64, [F64], biquad_inputs(F64), model_biquad, tolerance="lfilter64")

    midi_events = {}
    rng = np.random.default_rng(11)
    for s in sorted(rng.choice(4000, 60, replace=False)):
        midi_events[int(s)] = [(int(rng.choice([MIDI_CC, MIDI_AT, MIDI_PB, NOTE_ON])), int(rng.integers(0, 128)) if rng.random() < 0.5 else 7, int(rng.integers(0, 128)))]
    midi_args = sum((["--midi", "0", str(s), str(e[0]), str(e[1]), str(e[2])] for s, es in midi_events.items() for e in es), [])
    add("midi_cc", 1186, F32, [F32], lambda rng, n: [None, None], model_midi("cc", midi_events),
        args=midi_args + ["--int", "1", "7"])
    add("midi_aftertouch", 1187, F32, [F32], lambda rng, n: [None], model_midi("at", midi_events), args=midi_args)
    add("midi_pitchbend", 1188, F32, [F32], lambda rng, n: [None], model_midi("pb", midi_events), args=midi_args)
    return cases


# ---------------------------------------------------------------------------

def same_bits(expected, got):
    both_nan = np.isnan(expected) & np.isnan(got)
    kind = np.uint32 if expected.dtype == F32 else np.uint64
    return both_nan | (expected.view(kind) == got.view(kind))


def check_tables(runner):
    failures = []
    sine32, sine64 = wavetables.sine(F32), wavetables.sine(F64)
    for name, reference, tolerance in (("sine", sine32, 1e-7), ("dsine", sine64, 1e-15)):
        got = runner.table(name)
        if len(got) < 65536 + 16384 or np.max(np.abs(got[:len(reference)] - reference[:len(got)])) > tolerance:
            failures.append("table %s differs from the recomputed sine" % name)
    for name, build, dtype, tolerance in (("sawtooth", wavetables.saw, F32, 1e-6), ("dsawtooth", wavetables.saw, F64, 1e-12),
                                          ("triangle", wavetables.triangle, F32, 1e-6),
                                          ("dtriangle", wavetables.triangle, F64, 1e-12)):
        got = runner.table(name)
        reference = build(dtype).reshape(-1)
        if len(got) != len(reference) or np.max(np.abs(got.astype(F64) - reference.astype(F64))) > tolerance:
            failures.append("table %s differs from its recomputation" % name)
    return failures


def run_case(runner, name, case, samples, seed):
    rng = np.random.default_rng(seed)
    inputs = case["make"](rng, samples)
    streams = {pin: data for pin, data in enumerate(inputs) if data is not None}
    raw = runner.run(case["pid"], samples, streams, case["args"])
    outputs = split_outputs(raw, samples, case["outs"])
    case["model"].samples = samples
    with np.errstate(all="ignore"):
        expected = case["model"](case["dtype"], runner.tables, *inputs)
    failures = []
    for pin, (want, got) in enumerate(zip(expected, outputs)):
        good = same_bits(want.astype(got.dtype), got)
        if not np.all(good):
            s, lane = np.argwhere(~good)[0]
            failures.append("%s: output %d sample %d lane %d is %r, the model gives %r (%d lanes differ)" %
                            (name, pin, s, lane, got[s, lane], want[s, lane], np.count_nonzero(~good)))
    tolerance = case["tolerance"]
    if tolerance:
        dtype = F32 if tolerance == "lfilter32" else F64
        limit = 1e-4 if dtype == F32 else 1e-12
        x, b0, b1, b2, a1, a2 = (v[:, 0].astype(F64) for v in inputs)
        reference = lfilter([b0[0], b1[0], b2[0]], [1.0, a1[0], a2[0]], x)
        difference = np.max(np.abs(outputs[0][:, 0].astype(F64) - reference))
        if not difference <= limit:
            failures.append("%s: differs from lfilter by %g" % (name, difference))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner")
    parser.add_argument("--samples", type=int, default=48000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()
    cases = case_table()
    if options.list:
        print("\n".join(cases))
        return 0
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        runner = Runner(options.runner, folder)
        failures += check_tables(runner)
        for name in options.cases or cases:
            if name not in cases:
                failures.append("no case " + name)
                continue
            failures += run_case(runner, name, cases[name], options.samples, options.seed)
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("stream primitives ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
