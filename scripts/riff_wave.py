"""RIFF WAVE files read by hand, for the scripts and oracles that check renders."""
import struct


def read_riff(path):
    """The format tag, channel count, rate, bits per sample and raw data bytes
    of a RIFF WAVE file; exits with a message when it is none."""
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
    return tag, channels, rate, bits, samples


def first_channel(values, channels):
    """The first channel of interleaved samples, whole frames only."""
    values = values[:len(values) - len(values) % channels]
    return values.reshape(-1, channels)[:, 0]
