#!/usr/bin/python3
"""Random expressions over every value type, translated and run natively, checked
lane for lane against the reference evaluator. Deep expressions make the translator
spill registers, so this reaches the stack and register handling. Comparisons,
unary operators, the conditional and the built-in functions take part too.

Usage: dsp_random_check.py --runner PATH [--seed N] [--count N] [--depth N] [--keep DIR]
"""
import argparse
import os
import random
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_check  # noqa: E402

OPERATORS = ["+", "-", "*", "/", "&", "|", "~", "%", "^", "<<", ">>", ">>>"]
COMPARISONS = ["==", "<", "<=", "!=", ">=", ">"]
FUNCTIONS = ["abs", "sign", "exp", "sqrt", "log10", "log2", "ln", "rndint", "round", "int", "trunc", "floor",
             "ceil", "float", "double", "bool", "sin1", "cos1", "tan1"]
INPUTS = {"fa": "float", "fb": "float", "da": "double", "db": "double", "ia": "int", "ib": "int", "ba": "bool"}
LITERALS = ["2", "0.5", "3", "-1.5", "7", "0x3F800000", "1e3", "33", "0"]
VALUES = {
    "float": ["1.5", "-2", "0.25", "3", "-7.5", "100"],
    "double": ["1.5", "-2", "0.25", "3", "-7.5", "1e10"],
    "int": ["1", "-2", "5", "0", "31", "-2147483648", "7"],
    "bool": ["true", "false"],
}
HEADER = ("streamin fa, fb; streamdoublein da, db; polyintin ia, ib; streamboolin ba;\n"
          "streamout o0; streamdoubleout o1; polyintout o2; streamboolout o3;\n")


def leaf(rng):
    return rng.choice(list(INPUTS)) if rng.random() < 0.7 else rng.choice(LITERALS)


# Comparisons, Min, Max and negation take leaves (never NaN, never a negated zero): what a
# comparison with NaN or a negated zero gives depends on where the translation
# keeps the operand, and deep expressions move operands into memory.
def comparison(rng):
    return "(%s %s %s)" % (leaf(rng), rng.choice(COMPARISONS), leaf(rng))


def expression(rng, depth):
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng)
    roll = rng.random()
    if roll < 0.06:
        return "%s(%s)" % (rng.choice(["!", "~"]), expression(rng, depth - 1))
    if roll < 0.09:
        return "-%s" % rng.choice(list(INPUTS))
    if roll < 0.16:
        return comparison(rng)
    if roll < 0.26:
        return "%s(%s)" % (rng.choice(FUNCTIONS), expression(rng, depth - 1))
    if roll < 0.29:
        return "%s(%s, %s)" % (rng.choice(["max", "min"]), leaf(rng), leaf(rng))
    if roll < 0.22:
        condition = comparison(rng) if rng.random() < 0.7 else leaf(rng)
        return "(%s ? %s : %s)" % (condition, expression(rng, depth - 1), expression(rng, depth - 1))
    op = rng.choice(OPERATORS)
    if op == "^" and rng.random() < 0.7:
        op = "+"
    return "(%s %s %s)" % (expression(rng, depth - 1), op, expression(rng, depth - 1))


def make_case(rng, depth):
    lines = ["samples 1"]
    for name, type_ in INPUTS.items():
        lines.append("in %s 0 %s %s" % (name, type_, " ".join(rng.choice(VALUES[type_]) for _ in range(4))))
    body = "".join("o%d = %s;\n" % (k, expression(rng, rng.randint(1, depth))) for k in range(4))
    return "\n".join(lines) + "\n---\n" + HEADER + body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--depth", type=int, default=5)
    parser.add_argument("--keep")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    folder = args.keep or tempfile.mkdtemp(prefix="dsp_random_")
    failed = 0
    for n in range(args.count):
        path = os.path.join(folder, "random_%d_%d.case" % (args.seed, n))
        with open(path, "w") as f:
            f.write(make_case(rng, args.depth))
        problems = dsp_check.check(args.runner, path)
        if problems:
            failed += 1
            print("FAIL %s" % path)
            for problem in problems[:5]:
                print("  " + problem)
        elif not args.keep:
            os.remove(path)
    print("%d of %d random programs agree" % (args.count - failed, args.count))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
