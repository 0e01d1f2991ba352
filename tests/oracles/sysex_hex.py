#!/usr/bin/python3
"""The system-exclusive text components against Python's own hexadecimal
conversions, over 10,000 random well-formed messages (0xF0, data bytes below
0x80, 0xF7) from a fixed seed.

  text to bytes   the message's text in upper, lower or mixed case, or its
                  data bytes alone (the components frame them), must give
                  bytes.fromhex of the framed text
  bytes to text   the message must give bytes.hex().upper()

The runner (tests/components/midi/SysexHexRunner.cpp) answers each request
through the components on the bench. Prints "<n> messages" and
"<m> mismatches"; exits 1 unless m is 0.

Usage: sysex_hex.py [--runner PATH]
"""
import argparse
import os
import random
import subprocess
import sys

MESSAGES = 10000


def messages():
    generator = random.Random(20240617)
    for _ in range(MESSAGES):
        length = generator.choice([0, 1, 2, generator.randrange(3, 40), generator.randrange(40, 600)])
        data = bytes(generator.randrange(0x80) for _ in range(length))
        form = generator.randrange(4)
        yield data, form, generator


def text_of(message, data, form, generator):
    if form == 0:
        return message.hex().upper()
    if form == 1:
        return message.hex()
    text = (message if form == 2 else data).hex()
    return "".join(c.upper() if generator.randrange(2) else c for c in text)


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner",
                        default=os.path.join(root, "build", "asan", "tests", "components", "midi",
                                             "midi_sysex_hex_runner"))
    args = parser.parse_args()
    requests = []
    expected = []
    for data, form, generator in messages():
        message = b"\xf0" + data + b"\xf7"
        text = text_of(message, data, form, generator)
        requests.append("text " + text)
        framed = text if form != 3 else "F0" + text + "F7"
        expected.append("bytes" + "".join(" %d" % b for b in bytes.fromhex(framed)))
        requests.append("bytes " + " ".join(str(b) for b in message))
        expected.append("text " + message.hex().upper())
    run = subprocess.run([args.runner], input="\n".join(requests) + "\n", capture_output=True, text=True)
    if run.returncode != 0:
        print("runner failed with exit code %d" % run.returncode)
        print(run.stderr[-4000:])
        return 1
    answers = run.stdout.splitlines()
    mismatches = abs(len(answers) - len(expected))
    for request, answer, wanted in zip(requests, answers, expected):
        if answer != wanted:
            if mismatches < 10:
                print("mismatch: %s\n  got    %s\n  wanted %s" % (request[:120], answer[:120], wanted[:120]))
            mismatches += 1
    print("%d messages" % MESSAGES)
    print("%d mismatches" % mismatches)
    return 0 if mismatches == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
