#!/usr/bin/python3
"""Random well-typed DSP programs: declared inputs of every kind, variables and
arrays, expressions over every operator and function, channel selections and
broadcasts, compound assignments, stages and nested hop and loop blocks. Each runs
natively and through the reference evaluator; on a mismatch the program is shrunk
statement by statement and printed.

Usage: dsp_fuzz.py --runner PATH [--seeds A-B] [--count N]
"""
import argparse
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_check  # noqa: E402
import dsp_random_check as gen  # noqa: E402

HEADER = ("streamin fa, fb; streamdoublein da, db; polyintin ia, ib; streamboolin ba;\n"
          "streamout o0; streamdoubleout o1; polyintout o2; streamboolout o3;\n"
          "float v; double w; int n; float af[5]; double ad[3]; int ai[4];\n")
SCALARS = ["o0", "o1", "o2", "o3", "v", "w", "n"]
ARRAYS = ["af", "ad", "ai"]
COMPOUND = ["+=", "-=", "*=", "&=", "|=", "~="]
X87 = ("^", "exp", "ln", "log", "pow")


def selection(rng):
    roll = rng.random()
    if roll < 0.15:
        channels = sorted(rng.sample(range(4), rng.randint(1, 3)))
        return "{%s}" % ",".join(str(c) for c in channels)
    if roll < 0.25:
        return "(%d)" % rng.randint(0, 3)
    return ""


def operand(rng, depth):
    roll = rng.random()
    if roll < 0.15:
        return rng.choice(list(gen.INPUTS)) + selection(rng)
    if roll < 0.3:
        index = rng.choice(["0", "1", "2", "7", "-1"]) if rng.random() < 0.5 else rng.choice(["fa", "ia", "da", "ba"])
        return "%s[%s]%s" % (rng.choice(ARRAYS), index, selection(rng))
    return gen.expression(rng, depth)


# An x87 result is compared within a tolerance, which bit operations, rounding
# functions, comparisons and accumulation would turn into whole differences.
AMPLIFIERS = ("&", "|", "~", "<", ">", "%", "!", "?", "=", "floor", "ceil", "round", "rndint", "int", "trunc",
              "sign", "bool", "sin1", "cos1", "tan1")


def value(rng, depth, exact):
    while True:
        text = operand(rng, depth) if rng.random() < 0.3 else "(%s %s %s)" % (
            operand(rng, depth - 1), rng.choice(["+", "-", "*", "&", "|"]), operand(rng, depth - 1))
        if not any(mark in text for mark in X87):
            return text
        if not exact and not any(mark in text for mark in AMPLIFIERS):
            return text


def statement(rng, depth, nesting):
    roll = rng.random()
    if nesting < 2 and roll < 0.1:
        body = "".join(statement(rng, depth, nesting + 1) for _ in range(rng.randint(1, 3)))
        return "hop(%d) { %s}\n" % (rng.choice([2, 4, 8]), body)
    if nesting < 2 and roll < 0.2:
        body = "".join(statement(rng, depth, nesting + 1) for _ in range(rng.randint(1, 3)))
        count = rng.choice(["1", "3", "0x2", "fb > 0 ? 2 : 1"])
        return "loop(%s) { %s}\n" % (count, body)
    op = rng.choice(COMPOUND) if rng.random() < 0.2 else "="
    exact = op != "="
    if rng.random() < 0.25:
        index = rng.choice(["0", "2", "9", "fa", "ia"])
        return "%s[%s]%s %s %s;\n" % (rng.choice(ARRAYS), index, selection(rng), op, value(rng, depth, True))
    # Values that go through the x87 unit keep their tolerance only in scalars.
    target = rng.choice(SCALARS)
    return "%s%s %s %s;\n" % (target, selection(rng), op, value(rng, depth, exact or target in ("v", "w", "n")))


def make_program(rng):
    parts = []
    if rng.random() < 0.5:
        parts.append("stage(0) { %s}\n" % "".join(statement(rng, 2, 1) for _ in range(2)))
    parts.extend(statement(rng, 3, 0) for _ in range(rng.randint(3, 8)))
    if rng.random() < 0.3:
        parts.append("stage(3) { %s}\n" % statement(rng, 2, 1))
    # The outputs end as plain copies so that every sample shows them.
    return parts


def make_case(rng, statements):
    lines = ["samples 3"]
    for sample in range(3):
        for name, type_ in gen.INPUTS.items():
            lines.append("in %s %d %s %s" % (name, sample, type_, " ".join(rng.choice(gen.VALUES[type_]) for _ in range(4))))
    return "\n".join(lines) + "\n---\n" + HEADER + "".join(statements)


def failing(runner, path, head, statements):
    with open(path, "w") as f:
        f.write(head + HEADER + "".join(statements))
    return dsp_check.check(runner, path)


def shrink(runner, path, head, statements):
    changed = True
    while changed:
        changed = False
        for i in range(len(statements)):
            trial = statements[:i] + statements[i + 1:]
            if trial and failing(runner, path, head, trial):
                statements = trial
                changed = True
                break
    return statements


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seeds", default="1-20")
    parser.add_argument("--count", type=int, default=50)
    args = parser.parse_args()
    first, _, last = args.seeds.partition("-")
    folder = tempfile.mkdtemp(prefix="dsp_fuzz_")
    total = failed = 0
    for seed in range(int(first), int(last or first) + 1):
        rng = random.Random(seed)
        for n in range(args.count):
            total += 1
            statements = make_program(rng)
            text = make_case(rng, statements)
            head = text[:text.index("---\n") + 4]
            path = os.path.join(folder, "fuzz_%d_%d.case" % (seed, n))
            problems = failing(args.runner, path, head, statements)
            if problems:
                failed += 1
                small = shrink(args.runner, path, head, statements)
                problems = failing(args.runner, path, head, small)
                print("FAIL seed %d program %d, shrunk to:" % (seed, n))
                print(head + HEADER + "".join(small))
                for problem in problems[:5]:
                    print("  " + problem)
            else:
                os.remove(path)
    print("%d of %d random programs agree" % (total - failed, total))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
