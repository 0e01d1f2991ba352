#!/usr/bin/python3
"""The spectral peaks of a rendered WAV, window by window (numpy FFT).

  --peaks START END F1[,F2...]  between START and END seconds each listed
      frequency is a peak of at least -20 dBFS (a full-scale sine is 0 dBFS),
      the listed peaks lie within 3 dB of one another, and nothing else above
      20 Hz comes within 40 dB of the weakest of them
  --silent START END  no peak above 20 Hz reaches -80 dBFS

Usage: layer_peaks.py WAV (--peaks START END LIST | --silent START END)...
Prints one line per window, then OK; exits 1 on any problem.
"""
import argparse
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from riff_wave import first_channel, read_riff  # noqa: E402

PAD = 1 << 18
LOW_EDGE_HZ = 20.0
# A peak's own main lobe and skirts: a share of its frequency, and at least
# this many bins of the unpadded window (the Blackman window's main lobe is
# three bins wide either side; its side lobes stay below -58 dB).
PEAK_WIDTH = 0.04
PEAK_BINS = 4
FLOOR_DBFS = -20.0
SPREAD_DB = 3.0
CLEARANCE_DB = 40.0
SILENCE_DBFS = -80.0


def read_wav(path):
    """The first channel of a float32 RIFF file, and its rate."""
    tag, channels, rate, bits, samples = read_riff(path)
    if tag != 3 or bits != 32:
        raise SystemExit("%s: not float32 (format %d, %d bits)" % (path, tag, bits))
    values = np.frombuffer(samples, dtype="<f4")
    return rate, first_channel(values, channels).astype(np.float64)


def spectrum_dbfs(segment):
    """Blackman-windowed magnitude in dBFS: a sine of amplitude 1 reads 0."""
    window = np.blackman(len(segment))
    magnitude = np.abs(np.fft.rfft(segment * window, PAD)) * 2.0 / window.sum()
    return 20.0 * np.log10(magnitude + 1e-12)


def segment_of(samples, rate, start, end):
    first, last = int(round(start * rate)), int(round(end * rate))
    if first < 0 or last > len(samples) or last - first < 64:
        raise SystemExit("window %.3f-%.3f s lies outside the %d frames" % (start, end, len(samples)))
    return samples[first:last]


def check_peaks(samples, rate, start, end, wanted):
    segment = segment_of(samples, rate, start, end)
    spectrum = spectrum_dbfs(segment)
    lobe = PEAK_BINS * rate / len(segment)
    hertz = np.arange(len(spectrum)) * rate / PAD
    others = hertz >= LOW_EDGE_HZ
    levels = []
    for frequency in wanted:
        near = np.abs(hertz - frequency) <= max(frequency * PEAK_WIDTH, lobe)
        index = np.flatnonzero(near)[np.argmax(spectrum[near])]
        levels.append((hertz[index], spectrum[index]))
        others &= ~near
    strongest_other = float(spectrum[others].max())
    strongest_at = float(hertz[others][np.argmax(spectrum[others])])
    shown = ", ".join("%.1f Hz %.1f dB" % level for level in levels)
    print("peaks %.3f-%.3f s: %s; strongest other %.1f dB at %.1f Hz" %
          (start, end, shown, strongest_other, strongest_at))
    problems = []
    for frequency, (found, level) in zip(wanted, levels):
        if level < FLOOR_DBFS:
            problems.append("%.3f-%.3f s: no peak at %.1f Hz (%.1f dB)" % (start, end, frequency, level))
        elif abs(found - frequency) > max(2.0, frequency * 0.005):
            problems.append("%.3f-%.3f s: the peak near %.1f Hz is at %.1f Hz" % (start, end, frequency, found))
    spread = max(level for _, level in levels) - min(level for _, level in levels)
    if spread > SPREAD_DB:
        problems.append("%.3f-%.3f s: peak levels differ by %.1f dB" % (start, end, spread))
    weakest = min(level for _, level in levels)
    if strongest_other > weakest - CLEARANCE_DB:
        problems.append("%.3f-%.3f s: a peak at %.1f Hz (%.1f dB)" % (start, end, strongest_at, strongest_other))
    return problems


def check_silent(samples, rate, start, end):
    spectrum = spectrum_dbfs(segment_of(samples, rate, start, end))
    hertz = np.arange(len(spectrum)) * rate / PAD
    above = hertz >= LOW_EDGE_HZ
    strongest = float(spectrum[above].max())
    strongest_at = float(hertz[above][np.argmax(spectrum[above])])
    print("silent %.3f-%.3f s: strongest %.1f dB at %.1f Hz" % (start, end, strongest, strongest_at))
    if strongest >= SILENCE_DBFS:
        return ["%.3f-%.3f s: a peak at %.1f Hz (%.1f dB)" % (start, end, strongest_at, strongest)]
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("wav")
    parser.add_argument("--peaks", nargs=3, action="append", default=[], metavar=("START", "END", "LIST"))
    parser.add_argument("--silent", nargs=2, action="append", default=[], metavar=("START", "END"))
    arguments = parser.parse_args()
    rate, samples = read_wav(arguments.wav)
    problems = []
    for start, end, wanted in arguments.peaks:
        problems += check_peaks(samples, rate, float(start), float(end), [float(f) for f in wanted.split(",")])
    for start, end in arguments.silent:
        problems += check_silent(samples, rate, float(start), float(end))
    for problem in problems:
        print("problem: " + problem)
    print("OK" if not problems else "%d problems" % len(problems))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
