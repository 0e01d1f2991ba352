#!/usr/bin/python3
"""Random well-typed DSP programs: declared inputs of every kind, variables and
arrays, expressions over every operator and function, channel selections and
broadcasts, compound assignments, stages and nested hop and loop blocks. Each runs
natively and through the reference evaluator; on a mismatch the program is shrunk
statement by statement and printed.

At the end it prints how often it produced each construct and fails when a
claimed construct never came up. Failing cases (whole and shrunk) are copied
into --failures (default: .).

Usage: dsp_fuzz.py --runner PATH [--seeds A-B] [--count N] [--failures DIR]
"""
import argparse
import os
import random
import sys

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

# What the programs claim to hold beyond the expressions of dsp_random_check.
PROGRAM_CONSTRUCTS = dict(gen.EXPRESSION_CONSTRUCTS, **{
    "arrays": ["read", "write", "variable index"],
    "channels": ["list", "broadcast"],
    "assignments": ["="] + COMPOUND,
    "blocks": ["stage", "hop", "loop", "computed loop count"],
})


def selection(rng, seen):
    roll = rng.random()
    if roll < 0.15:
        seen.add("channels", "list")
        channels = sorted(rng.sample(range(4), rng.randint(1, 3)))
        return "{%s}" % ",".join(str(c) for c in channels)
    if roll < 0.25:
        seen.add("channels", "broadcast")
        return "(%d)" % rng.randint(0, 3)
    return ""


def array_index(rng, seen, constants, variables):
    index = rng.choice(constants) if rng.random() < 0.5 else rng.choice(variables)
    if index in variables:
        seen.add("arrays", "variable index")
    return index


def operand(rng, depth, seen):
    roll = rng.random()
    if roll < 0.15:
        return rng.choice(list(gen.INPUTS)) + selection(rng, seen)
    if roll < 0.3:
        seen.add("arrays", "read")
        index = array_index(rng, seen, ["0", "1", "2", "7", "-1"], ["fa", "ia", "da", "ba"])
        return "%s[%s]%s" % (rng.choice(ARRAYS), index, selection(rng, seen))
    return gen.expression(rng, depth, seen)


# An x87 result is compared within a tolerance, which bit operations, rounding
# functions, comparisons and accumulation would turn into whole differences.
AMPLIFIERS = ("&", "|", "~", "<", ">", "%", "!", "?", "=", "floor", "ceil", "round", "rndint", "int", "trunc",
              "sign", "bool", "sin1", "cos1", "tan1")


def x87_value(rng, seen):
    """A power-sequence value on its own: mixed into random text it is nearly always
    rejected (an amplifier is seldom absent), so it gets a form of its own."""
    name = seen.choose(rng, ["exp", "ln", "log10", "log2", "^"])
    if name == "^":
        seen.add("operators", name)
        return "(%s ^ %s)" % (gen.leaf(rng), gen.leaf(rng))
    seen.add("functions", name)
    return "%s(%s)" % (name, gen.leaf(rng))


def value(rng, depth, exact, seen):
    if not exact and rng.random() < 0.1:
        return x87_value(rng, seen)
    while True:
        # A rejected text's constructs are not counted: only what the program holds is.
        tried = seen.scratch()
        if rng.random() < 0.3:
            text = operand(rng, depth, tried)
        else:
            op = rng.choice(["+", "-", "*", "&", "|"])
            tried.add("operators", op)
            text = "(%s %s %s)" % (operand(rng, depth - 1, tried), op, operand(rng, depth - 1, tried))
        if not any(mark in text for mark in X87) or (not exact and not any(mark in text for mark in AMPLIFIERS)):
            seen.merge(tried)
            return text


def block(rng, depth, nesting, seen):
    return "".join(statement(rng, depth, nesting + 1, seen) for _ in range(rng.randint(1, 3)))


def statement(rng, depth, nesting, seen):
    roll = rng.random()
    if nesting < 2 and roll < 0.1:
        seen.add("blocks", "hop")
        return "hop(%d) { %s}\n" % (rng.choice([2, 4, 8]), block(rng, depth, nesting, seen))
    if nesting < 2 and roll < 0.2:
        seen.add("blocks", "loop")
        count = rng.choice(["1", "3", "0x2", "fb > 0 ? 2 : 1"])
        if "?" in count:
            seen.add("blocks", "computed loop count")
        return "loop(%s) { %s}\n" % (count, block(rng, depth, nesting, seen))
    op = seen.choose(rng, COMPOUND) if rng.random() < 0.2 else "="
    seen.add("assignments", op)
    exact = op != "="
    if rng.random() < 0.25:
        seen.add("arrays", "write")
        index = array_index(rng, seen, ["0", "2", "9"], ["fa", "ia"])
        channels = selection(rng, seen)
        return "%s[%s]%s %s %s;\n" % (rng.choice(ARRAYS), index, channels, op, value(rng, depth, True, seen))
    # Values that go through the x87 unit keep their tolerance only in scalars.
    target = rng.choice(SCALARS)
    channels = selection(rng, seen)
    return "%s%s %s %s;\n" % (target, channels, op, value(rng, depth, exact or target in ("v", "w", "n"), seen))


def make_program(rng, seen):
    parts = []
    if rng.random() < 0.5:
        seen.add("blocks", "stage")
        parts.append("stage(0) { %s}\n" % "".join(statement(rng, 2, 1, seen) for _ in range(2)))
    parts.extend(statement(rng, 3, 0, seen) for _ in range(rng.randint(3, 8)))
    if rng.random() < 0.3:
        seen.add("blocks", "stage")
        parts.append("stage(3) { %s}\n" % statement(rng, 2, 1, seen))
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


def report_failure(args, path, seed, n, statements, text):
    """Shrinks a program that disagreed, prints it and keeps both forms."""
    head = text[:text.index("---\n") + 4]
    whole = gen.keep_failure(path, args.failures)
    small = shrink(args.runner, path, head, statements)
    problems = failing(args.runner, path, head, small)
    shrunk = gen.keep_failure(path, os.path.join(args.failures, "shrunk"))
    print("FAIL seed %d program %d (%s), shrunk to %s:" % (seed, n, whole, shrunk))
    print(head + HEADER + "".join(small))
    for problem in problems[:5]:
        print("  " + problem)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seeds", default="1-20")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--failures", default=".")
    args = parser.parse_args()
    first, _, last = args.seeds.partition("-")
    seen = gen.Constructs(PROGRAM_CONSTRUCTS)
    total = failed = 0
    with gen.case_folder("dsp_fuzz_") as folder:
        programs = []
        for seed in range(int(first), int(last or first) + 1):
            rng = random.Random(seed)
            for n in range(args.count):
                statements = make_program(rng, seen)
                text = make_case(rng, statements)
                path = os.path.join(folder, "fuzz_%d_%d.case" % (seed, n))
                with open(path, "w") as f:
                    f.write(text)
                programs.append((path, seed, n, statements, text))
        results = dsp_check.check_each(args.runner, [program[0] for program in programs])
        for path, seed, n, statements, text in programs:
            total += 1
            if results[path]:
                failed += 1
                report_failure(args, path, seed, n, statements, text)
    return gen.finish(seen, failed, total)


if __name__ == "__main__":
    sys.exit(main())
