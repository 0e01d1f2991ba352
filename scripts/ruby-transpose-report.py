#!/usr/bin/python3
"""Checks a render of ruby-transpose.tks, whose script moves notes 12
semitones up and passes every other message: each message of the MIDI file
leaves the plug-in at the frame it came in, a note-on or note-off 12
semitones up, anything else unchanged. The plug-in's output is read from
the host's trace ("midi out <frame> <hex bytes>" lines). Exits with 1 when a
message is missing, extra, moved or changed.

    ruby-transpose-report.py RATE FILE.mid TRACE.txt
"""
import sys

import mido


def expected_messages(path, rate):
    """(frame, bytes) the plug-in should send for each channel message."""
    expected, seconds = [], 0.0
    for message in mido.MidiFile(path):
        seconds += message.time
        if message.is_meta or message.type == "sysex":
            continue
        if message.type in ("note_on", "note_off"):
            message = message.copy(note=message.note + 12)
        expected.append((round(seconds * rate), tuple(message.bytes())))
    return expected


def sent_messages(path):
    sent = []
    with open(path, encoding="utf-8") as trace:
        for line in trace:
            words = line.split()
            if len(words) >= 3 and words[0] == "midi" and words[1] == "out":
                sent.append((int(words[2]), tuple(int(word, 16) for word in words[3:])))
    return sent


def main(arguments):
    if len(arguments) != 3:
        print(__doc__)
        return 2
    expected = sorted(expected_messages(arguments[1], int(arguments[0])))
    sent = sorted(sent_messages(arguments[2]))
    notes = sum(1 for _, data in expected if data[0] & 0xE0 == 0x80)
    print("expected: %d messages, %d of them notes" % (len(expected), notes))
    print("sent: %d messages" % len(sent))
    missing = [item for item in expected if item not in sent]
    extra = [item for item in sent if item not in expected]
    for frame, data in missing[:10]:
        print("missing at frame %d: %s" % (frame, " ".join("%02x" % byte for byte in data)))
    for frame, data in extra[:10]:
        print("unexpected at frame %d: %s" % (frame, " ".join("%02x" % byte for byte in data)))
    if missing or extra or sent != expected or notes == 0:
        print("FAILED")
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
