#!/usr/bin/python3
"""Checks the MIDI of a tessark-host trace (--trace) with mido: the messages
the host sent to the plug-in ("midi in FRAME BYTES") against those the
plug-in sent back ("midi out FRAME BYTES"), block by block ("block START
FRAMES"). Each output must come back in the block whose input carried it,
at the frame it came in.

  --expect all      every input message comes back, byte-equal, in order
  --expect system   only the system real-time messages (clock, start,
                    continue, stop, ...) come back

Prints "<n> in, <m> out"; exits 1 on any difference.

Usage: midi_through.py TRACE --expect all|system
"""
import argparse
import sys

import mido


def read_blocks(path):
    """Per block: the messages in and out, each (frame, raw bytes, mido message)."""
    blocks = []
    with open(path, encoding="ascii") as trace:
        for line in trace:
            fields = line.split()
            if len(fields) == 3 and fields[0] == "block":
                blocks.append({"start": int(fields[1]), "in": [], "out": []})
            elif len(fields) >= 4 and fields[0] == "midi" and fields[1] in ("in", "out"):
                data = bytes(int(token, 16) for token in fields[3:])
                blocks[-1][fields[1]].append((int(fields[2]), data, mido.Message.from_bytes(data)))
    return blocks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("trace")
    parser.add_argument("--expect", choices=("all", "system"), required=True)
    args = parser.parse_args()
    blocks = read_blocks(args.trace)
    failures = []
    count_in = count_out = 0
    for block in blocks:
        sent = [(frame, data, message) for frame, data, message in block["in"]
                if args.expect == "all" or message.is_realtime]
        got = block["out"]
        count_in += len(block["in"])
        count_out += len(got)
        if [message for _, _, message in got] != [message for _, _, message in sent]:
            failures.append("block at %d: sent %s, got %s" % (block["start"], sent, got))
        elif [data for _, data, _ in got] != [data for _, data, _ in sent]:
            failures.append("block at %d: the bytes differ: sent %s, got %s" % (block["start"], sent, got))
        else:
            for (frame, data, _), (frame_in, _, _) in zip(got, sent):
                if frame != frame_in:
                    failures.append("block at %d: %s in at frame %d, out at frame %d"
                                    % (block["start"], data.hex(), frame_in, frame))
    print("%d in, %d out" % (count_in, count_out))
    for failure in failures[:10]:
        print(failure)
    return 1 if failures or count_in == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
