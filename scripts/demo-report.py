#!/usr/bin/python3
"""Says what the demo rendered: length, silence, fundamental, and the spectral
centroid of each half. Exits with 1 when one of them is not what the demo's
schematic and script must give; otherwise ends with where the plug-in and the
WAV are, a command to listen, and a line "OK".

    demo-report.py [WAV] [--plugin PLUGIN.so]
"""
import os
import shutil
import struct
import sys

import numpy

# What the demo schematic and its host script must give.
EXPECTED_SECONDS = 4.0
EXPECTED_FUNDAMENTAL = 220.0
TOLERANCE = 1.0


def read(path):
    """The first channel of a PCM 16 or float32 RIFF file, read by hand: the
    standard module knows no float format."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("%s: not a WAV file" % path)
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        name, size = data[position:position + 4], struct.unpack_from("<I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        if name == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif name == b"data":
            samples = body
        position += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit("%s: no format or data" % path)
    tag, channels, rate, _, _, bits = fmt
    if tag == 3 and bits == 32:
        values = numpy.frombuffer(samples, dtype="<f4")
    elif tag == 1 and bits == 16:
        values = numpy.frombuffer(samples, dtype="<i2") / 32768.0
    else:
        raise SystemExit("%s: unsupported format %d with %d bits" % (path, tag, bits))
    values = values[:len(values) - len(values) % channels]
    return rate, values.reshape(-1, channels)[:, 0].astype(numpy.float64)


def fundamental(samples, rate):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    freqs = numpy.fft.rfftfreq(len(samples), 1.0 / rate)
    low = freqs >= 40
    return freqs[low][numpy.argmax(spectrum[low])]


def centroid(samples, rate):
    spectrum = numpy.abs(numpy.fft.rfft(samples))
    freqs = numpy.fft.rfftfreq(len(samples), 1.0 / rate)
    total = spectrum.sum()
    return float((freqs * spectrum).sum() / total) if total > 0 else 0.0


def listen_command(path):
    """A player that is installed, else the two usual ones with their packages."""
    for player in ("play", "aplay"):
        if shutil.which(player):
            return "%s %s" % (player, path)
    return "play %s (apt-get install sox) or aplay %s (alsa-utils)" % (path, path)


def arguments(argv):
    wav, plugin, rest = "build/demo/demo.wav", None, list(argv)
    while rest:
        word = rest.pop(0)
        if word == "--plugin" and rest:
            plugin = rest.pop(0)
        elif not word.startswith("--"):
            wav = word
        else:
            raise SystemExit("usage: demo-report.py [WAV] [--plugin PLUGIN.so]")
    return wav, plugin


def main():
    path, plugin = arguments(sys.argv[1:])
    rate, samples = read(path)
    problems = []
    length = len(samples) / rate
    print("length: %.3f s" % length)
    if "%.3f" % length != "%.3f" % EXPECTED_SECONDS:
        problems.append("the render is not %.3f s long" % EXPECTED_SECONDS)
    if not numpy.any(samples):
        print("silent")
        problems.append("the render is silent")
    else:
        print("not silent")
        found = fundamental(samples, rate)
        print("fundamental: %.1f Hz" % found)
        if abs(found - EXPECTED_FUNDAMENTAL) > TOLERANCE:
            problems.append("the fundamental is not %.0f Hz +-%.0f Hz" % (EXPECTED_FUNDAMENTAL, TOLERANCE))
        half = len(samples) // 2
        first, second = centroid(samples[:half], rate), centroid(samples[half:], rate)
        print("spectral centroid: first half %.1f Hz, second half %.1f Hz" % (first, second))
        if not second < first:
            problems.append("the second half is not darker than the first")
    for problem in problems:
        print("FAILED: %s" % problem)
    if problems:
        return 1
    print("rendered: %.0f s at %d Hz of a %.0f Hz saw through a low-pass whose cutoff the host opens, "
          "then closes at 2 s" % (length, rate, EXPECTED_FUNDAMENTAL))
    if plugin:
        print("plug-in: %s" % os.path.abspath(plugin))
    print("audio: %s" % os.path.abspath(path))
    print("listen: %s" % listen_command(path))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
