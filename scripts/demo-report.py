#!/usr/bin/python3
"""Checks the demo's render against its score: every isolated note starts on
its note-on frame and sounds at its pitch, the chord holds its three pitches,
the pedal holds its note, and the output is exactly 0 from 0.45 s after every
release to the next onset and to the end. Prints one line per note and a
summary; exits with 1 on any failure, otherwise ends with where the plug-in
and the WAV are, a command to listen, and a line "OK".

    demo-report.py DEMO.mid DEMO.wav [--plugin PLUGIN.so]

The score is read here with a reader of its own (tempo map included), not the
host's.
"""
import os
import shutil
import struct
import sys

import numpy

from riff_wave import first_channel, read_riff

SILENT_AFTER_RELEASE = 0.45
PITCH_TOLERANCE = 0.001
# The steady part of a note starts this long after its onset.
ATTACK = 0.05


class Note:
    def __init__(self, note, channel, on, velocity):
        self.note, self.channel, self.on, self.velocity = note, channel, on, velocity
        self.off = None
        self.release = None  # the note-off, or the pedal-up that held it

    def hertz(self):
        return 440.0 * 2.0 ** ((self.note - 69) / 12.0)


def variable_length(data, position):
    value = 0
    while True:
        byte = data[position]
        position += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, position


def read_tracks(path):
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise SystemExit("%s: not a MIDI file" % path)
    length, _, count, division = struct.unpack_from(">IHHH", data, 4)
    if division & 0x8000:
        raise SystemExit("%s: SMPTE time is not read here" % path)
    position, tracks = 8 + length, []
    while len(tracks) < count and position + 8 <= len(data):
        name, size = data[position:position + 4], struct.unpack_from(">I", data, position + 4)[0]
        body = data[position + 8:position + 8 + size]
        position += 8 + size
        if name == b"MTrk":
            tracks.append(read_events(body))
    return division, tracks


def read_events(body):
    """(tick, kind, values) with kind "tempo", "end", or a channel status."""
    events, tick, position, running = [], 0, 0, None
    while position < len(body):
        delta, position = variable_length(body, position)
        tick += delta
        status = body[position]
        if status == 0xFF:
            kind, length = body[position + 1], None
            length, position = variable_length(body, position + 2)
            payload = body[position:position + length]
            position += length
            running = None
            if kind == 0x51:
                events.append((tick, "tempo", int.from_bytes(payload, "big")))
            events.append((tick, "meta", kind))
            continue
        if status in (0xF0, 0xF7):
            length, position = variable_length(body, position + 1)
            position += length
            running = None
            continue
        if status & 0x80:
            running = status
            position += 1
        size = 1 if running & 0xF0 in (0xC0, 0xD0) else 2
        values = tuple(body[position:position + size])
        position += size
        events.append((tick, running, values))
    return events


def to_seconds(division, tracks):
    """Every channel event in time order as (seconds, status, values)."""
    tempos = sorted((tick, value) for track in tracks for tick, kind, value in track if kind == "tempo")

    def seconds(tick):
        total, last_tick, tempo = 0.0, 0, 500000
        for change_tick, value in tempos:
            if change_tick >= tick:
                break
            total += (change_tick - last_tick) * tempo / 1e6 / division
            last_tick, tempo = change_tick, value
        return total + (tick - last_tick) * tempo / 1e6 / division

    events = [(seconds(tick), tick, kind, values) for track in tracks for tick, kind, values in track
              if isinstance(kind, int)]
    ends = [seconds(tick) for track in tracks for tick, kind, _ in track if kind == "meta"]
    events.sort(key=lambda event: event[1])
    return [(time, kind, values) for time, _, kind, values in events], max(ends + [0.0])


def score(path):
    division, tracks = read_tracks(path)
    events, end = to_seconds(division, tracks)
    notes, sounding, pedal, held_by_pedal = [], {}, False, []
    for time, status, values in events:
        kind, channel = status & 0xF0, (status & 0x0F) + 1
        if kind == 0x90 and values[1] > 0:
            note = Note(values[0], channel, time, values[1])
            notes.append(note)
            sounding[(channel, values[0])] = note
        elif kind in (0x80, 0x90):
            note = sounding.pop((channel, values[0]), None)
            if note is not None:
                note.off = time
                if pedal:
                    held_by_pedal.append(note)
                else:
                    note.release = time
        elif kind == 0xB0 and values[0] == 64:
            pedal = values[1] >= 64
            if not pedal:
                for note in held_by_pedal:
                    note.release = time
                held_by_pedal = []
    return notes, end


def read_wav(path):
    """The first channel of a float32 or PCM 16 RIFF file, read by hand."""
    tag, channels, rate, bits, samples = read_riff(path)
    if tag == 3 and bits == 32:
        values = numpy.frombuffer(samples, dtype="<f4")
    elif tag == 1 and bits == 16:
        values = numpy.frombuffer(samples, dtype="<i2") / 32768.0
    else:
        raise SystemExit("%s: unsupported format %d with %d bits" % (path, tag, bits))
    return rate, first_channel(values, channels).astype(numpy.float64)


def peaks(samples, rate, count):
    """The strongest local maxima of the spectrum, in Hz: Hann window, padded
    to 2^20 points, parabolic interpolation on the log magnitude."""
    size = 1 << 20
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples)), size))
    magnitude = numpy.log(spectrum + 1e-30)
    local = numpy.nonzero((spectrum[1:-1] > spectrum[:-2]) & (spectrum[1:-1] >= spectrum[2:]))[0] + 1
    strongest = sorted(local, key=lambda index: spectrum[index], reverse=True)
    found = []
    for index in strongest:
        if len(found) == count:
            break
        left, centre, right = magnitude[index - 1], magnitude[index], magnitude[index + 1]
        shift = 0.5 * (left - right) / (left - 2 * centre + right)
        hertz = (index + shift) * rate / size
        # Side lobes of a peak already found are not peaks of their own.
        if all(abs(hertz - other) > 20.0 for other in found):
            found.append(hertz)
    return sorted(found)


def frame(seconds, rate):
    return int(round(seconds * rate))


def level(samples):
    return float(numpy.sqrt(numpy.mean(samples * samples))) if len(samples) else 0.0


class Report:
    def __init__(self):
        self.problems = []

    def check(self, ok, text):
        if not ok:
            self.problems.append(text)
        return ok


def listen_command(path):
    """A player that is installed, else the two usual ones with their packages."""
    for player in ("play", "aplay"):
        if shutil.which(player):
            return "%s %s" % (player, path)
    return "play %s (apt-get install sox) or aplay %s (alsa-utils)" % (path, path)


def arguments(argv):
    files, plugin, rest = [], None, list(argv)
    while rest:
        word = rest.pop(0)
        if word == "--plugin" and rest:
            plugin = rest.pop(0)
        elif not word.startswith("--"):
            files.append(word)
        else:
            files = []
            break
    if len(files) != 2:
        raise SystemExit("usage: demo-report.py DEMO.mid DEMO.wav [--plugin PLUGIN.so]")
    return files[0], files[1], plugin


def main():
    midi, wav, plugin = arguments(sys.argv[1:])
    notes, end = score(midi)
    rate, samples = read_wav(wav)
    report = Report()
    print("score: %d notes, end at %.3f s; render: %d frames at %d Hz (%.3f s)"
          % (len(notes), end, len(samples), rate, len(samples) / rate))
    report.check(len(samples) >= frame(end, rate), "the render ends before the score")
    report.check(all(note.release is not None for note in notes), "a note is never released")
    if report.problems:
        for problem in report.problems:
            print("FAILED: %s" % problem)
        return 1

    onsets = sorted({note.on for note in notes})
    groups = [[note for note in notes if note.on == onset] for onset in onsets]
    print("%-9s %-10s %-5s %-12s %-12s %-8s %s" % ("time", "kind", "note", "expected Hz", "measured Hz", "onset",
                                                  "result"))
    for group in groups:
        first = group[0]
        release = max(note.release for note in group)
        steady = samples[frame(first.on + ATTACK, rate):frame(min(note.off for note in group), rate)]
        kind = "chord" if len(group) > 1 else ("sustained" if first.release != first.off else "isolated")
        found = peaks(steady, rate, len(group))
        expected = sorted(note.hertz() for note in group)
        pitch_ok = len(found) == len(expected) and all(
            abs(measured - wanted) <= PITCH_TOLERANCE * wanted for measured, wanted in zip(found, expected))
        on_frame = frame(first.on, rate)
        # The frames before the onset are silent (checked below): the first
        # non-zero frame from 0.1 s before it on is the onset.
        window = samples[on_frame - frame(0.1, rate):on_frame + frame(0.1, rate)]
        nonzero = numpy.nonzero(window)[0]
        measured_onset = on_frame - frame(0.1, rate) + int(nonzero[0]) if len(nonzero) else -1
        onset_ok = measured_onset == on_frame
        ok = report.check(pitch_ok, "%s at %.3f s: pitch %s, expected %s" % (
            kind, first.on, " ".join("%.2f" % value for value in found),
            " ".join("%.2f" % value for value in expected)))
        ok = report.check(onset_ok, "%s at %.3f s: first sound at frame %d, expected %d" % (
            kind, first.on, measured_onset, on_frame)) and ok
        if kind == "sustained":
            start = level(samples[frame(first.on + ATTACK, rate):frame(first.on + ATTACK + 0.05, rate)])
            windows = numpy.arange(first.on + ATTACK, release - 0.02, 0.02)
            held = min(level(samples[frame(time, rate):frame(time + 0.02, rate)]) for time in windows)
            after = level(samples[frame(release + 0.1, rate):frame(release + 0.15, rate)])
            ok = report.check(held >= 0.5 * start and after < 0.5 * start,
                              "sustained at %.3f s: level %.4f at first, %.4f at least while held, %.4f after "
                              "the pedal" % (first.on, start, held, after)) and ok
        for note, measured in zip(sorted(group, key=lambda note: note.hertz()), found or [0.0] * len(group)):
            print("%-9s %-10s %-5d %-12.2f %-12.2f %-8d %s" % ("%.3f s" % note.on, kind, note.note, note.hertz(),
                                                              measured, measured_onset, "ok" if ok else "FAILED"))

    # Silence: before the first onset, from 0.45 s after each release to the
    # next onset, and to the end.
    spans = [(0.0, onsets[0])]
    for group_index, group in enumerate(groups):
        release = max(note.release for note in group)
        following = onsets[group_index + 1] if group_index + 1 < len(onsets) else len(samples) / rate
        spans.append((release + SILENT_AFTER_RELEASE, following))
    loud = 0
    for start, stop in spans:
        if stop <= start:
            continue
        part = samples[frame(start, rate):frame(stop, rate)]
        if numpy.any(part):
            loud += 1
            report.check(False, "not silent from %.3f s to %.3f s (peak %.3g)" % (start, stop, numpy.abs(part).max()))
    print("silence: %d of %d spans exactly 0" % (len(spans) - loud, len(spans)))

    for problem in report.problems:
        print("FAILED: %s" % problem)
    print("summary: %d notes in %d onsets, %d problems" % (len(notes), len(onsets), len(report.problems)))
    if report.problems:
        return 1
    print("rendered: %.0f s at %d Hz of the demo's score played by its poly synth" % (len(samples) / rate, rate))
    if plugin:
        print("plug-in: %s" % os.path.abspath(plugin))
    print("audio: %s" % os.path.abspath(wav))
    print("listen: %s" % listen_command(wav))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
