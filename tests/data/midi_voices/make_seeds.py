#!/usr/bin/python3
"""Writes the seeds of the midi_voices fuzz target: the event sequences of the
allocator's edge cases in the target's step encoding (an operation byte and
an argument byte; a note-on's velocity is the byte after its argument).

    make_seeds.py [OUT_DIR]
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
ON, OFF, PEDAL, ALL_OFF, LIMIT, FLAGS, BLOCK, RESET = range(8)
REMEMBER, STEAL_ATTACKS, HAND_BACK_ATTACKS, RESTRIKE, PEDAL_RESTRIKE = (1 << bit for bit in range(5))


def limit(value):
    return [LIMIT, value + 2]


SEEDS = {
    "steal_and_hand_back": limit(2) + [FLAGS, REMEMBER | HAND_BACK_ATTACKS, ON, 60, ON, 62, ON, 64, OFF, 64,
                                       BLOCK, 0],
    "victim_key_up": limit(2) + [ON, 60, ON, 62, OFF, 60, ON, 64, BLOCK, 0],
    "pedal": [PEDAL, 127, ON, 60, OFF, 60, BLOCK, 0, PEDAL, 0, BLOCK, 0],
    "pedal_restrike": [FLAGS, PEDAL_RESTRIKE, PEDAL, 127, ON, 60, OFF, 60, ON, 60, PEDAL, 0],
    "restrike": [FLAGS, RESTRIKE, ON, 60, ON, 60, ON, 60, BLOCK, 0],
    "all_notes_off": [ON, 60, ON, 62, OFF, 62, ALL_OFF, 0, BLOCK, 0],
    "high_notes": [ON, 200, OFF, 200, ON, 128, PEDAL, 127, OFF, 255, PEDAL, 0],
    "full_processes": [ON, 60, ON, 61, ON, 62, ON, 63, ON, 64, ON, 65, ON, 66, ON, 67, ON, 68, ON, 69, ON, 70,
                       ON, 71, ON, 72, BLOCK, 0],
    "reset_held": [PEDAL, 127, ON, 60, ON, 64, RESET, 0, ON, 67, PEDAL, 0, BLOCK, 0],
    "limit_zero": limit(0) + [ON, 60, ON, 62],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fuzz", "corpus", "midi_voices")
    os.makedirs(out, exist_ok=True)
    for name, steps in SEEDS.items():
        with open(os.path.join(out, "seed_" + name), "wb") as seed:
            seed.write(bytes(steps))


if __name__ == "__main__":
    main()
