#!/usr/bin/python3
"""Says what the demo rendered: length, silence, fundamental, and the spectral
centroid of each half."""
import sys
import wave

import numpy


def read(path):
    with wave.open(path, "rb") as stream:
        rate = stream.getframerate()
        channels = stream.getnchannels()
        width = stream.getsampwidth()
        raw = stream.readframes(stream.getnframes())
    if width == 4:
        samples = numpy.frombuffer(raw, dtype="<f4")
    elif width == 2:
        samples = numpy.frombuffer(raw, dtype="<i2") / 32768.0
    else:
        raise SystemExit("unsupported sample width %d" % width)
    return rate, samples.reshape(-1, channels)[:, 0].astype(numpy.float64)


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


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "build/demo/demo.wav"
    rate, samples = read(path)
    print("length: %.3f s" % (len(samples) / rate))
    if not numpy.any(samples):
        print("silent")
        return 1
    print("not silent")
    print("fundamental: %.1f Hz" % fundamental(samples, rate))
    half = len(samples) // 2
    print("spectral centroid: first half %.1f Hz, second half %.1f Hz"
          % (centroid(samples[:half], rate), centroid(samples[half:], rate)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
