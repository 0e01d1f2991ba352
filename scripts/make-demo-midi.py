#!/usr/bin/python3
"""Writes the demo's score as a Standard MIDI File (format 1, 480 ticks per
quarter): a tempo track (120 bpm, 100 bpm before the last two notes) and a
note track with running status, about half of its note-offs written as
note-ons of velocity 0. Every event lies on a multiple of 0.1 s, an exact
frame at 44100 and 48000 Hz.

    make-demo-midi.py OUT.mid
"""
import struct
import sys
from fractions import Fraction

TICKS_PER_QUARTER = 480
FIRST_TEMPO = 500000   # microseconds per quarter: 120 bpm
SECOND_TEMPO = 600000  # 100 bpm
TEMPO_CHANGE = Fraction(108, 10)

# (on, off, note, velocity, channel 1..16), times in tenths of a second.
ISOLATED = [(5, 8, 57, 100, 1), (15, 18, 60, 90, 1), (25, 28, 64, 110, 1), (35, 38, 67, 100, 10),
            (45, 48, 69, 80, 1), (55, 58, 72, 100, 1), (65, 68, 81, 120, 1)]
CHORD = [(75, 85, note, 96, 1) for note in (60, 64, 67)]
PEDAL_DOWN, PEDAL_UP = 92, 102
SUSTAINED = [(93, 96, 62, 100, 1)]
LATE = [(110, 113, 74, 100, 1), (120, 123, 65, 100, 1)]
END = 133


def seconds_to_ticks(seconds):
    """Ticks of a time under the demo's tempo map; exact or refused."""
    seconds = Fraction(seconds)
    first = min(seconds, TEMPO_CHANGE)
    ticks = first * TICKS_PER_QUARTER * 1000000 / FIRST_TEMPO
    if seconds > TEMPO_CHANGE:
        ticks += (seconds - TEMPO_CHANGE) * TICKS_PER_QUARTER * 1000000 / SECOND_TEMPO
    if ticks.denominator != 1:
        raise SystemExit("%s s is no whole tick" % seconds)
    return int(ticks)


def variable_length(value):
    data = [value & 0x7F]
    value >>= 7
    while value:
        data.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(data)


def track(events):
    """events: (seconds, bytes of a channel message or a meta event), in time order."""
    data, last_tick, running = b"", 0, None
    for seconds, message in sorted(events, key=lambda event: event[0]):
        tick = seconds_to_ticks(seconds)
        data += variable_length(tick - last_tick)
        last_tick = tick
        status = message[0]
        if status < 0xF0 and status == running:
            data += message[1:]
        else:
            data += message
            running = status if status < 0xF0 else None
    data += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def tempo(microseconds):
    return b"\xff\x51\x03" + microseconds.to_bytes(3, "big")


def note_events():
    events, offs = [], 0
    for on, off, note, velocity, channel in ISOLATED + CHORD + SUSTAINED + LATE:
        events.append((Fraction(on, 10), bytes([0x90 | (channel - 1), note, velocity])))
        # Every other note-off is a note-on of velocity 0, which keeps the running status.
        offs += 1
        if offs % 2:
            message = bytes([0x90 | (channel - 1), note, 0])
        else:
            message = bytes([0x80 | (channel - 1), note, 64])
        events.append((Fraction(off, 10), message))
    events.append((Fraction(PEDAL_DOWN, 10), bytes([0xB0, 64, 127])))
    events.append((Fraction(PEDAL_UP, 10), bytes([0xB0, 64, 0])))
    return events


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make-demo-midi.py OUT.mid")
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 2, TICKS_PER_QUARTER)
    tempo_track = track([(Fraction(0), tempo(FIRST_TEMPO)), (TEMPO_CHANGE, tempo(SECOND_TEMPO))])
    # The end of the score: a meta event 1 s after the last note-off.
    notes = track(note_events() + [(Fraction(END, 10), b"\xff\x01\x03end")])
    with open(sys.argv[1], "wb") as out:
        out.write(header + tempo_track + notes)
    print("wrote %s" % sys.argv[1])


if __name__ == "__main__":
    main()
