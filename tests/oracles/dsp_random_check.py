#!/usr/bin/python3
"""Random expressions over every value type, translated and run natively, checked
lane for lane against the reference evaluator. Deep expressions make the translator
spill registers, so this reaches the stack and register handling. Comparisons,
unary operators, the conditional and the built-in functions take part too.

At the end it prints how often it produced each construct, and fails when a
construct it claims to produce never came up: a generator that silently stopped
producing one covers nothing of it.

Usage: dsp_random_check.py --runner PATH [--seed N] [--count N] [--depth N]
                           [--shard K/N] [--failures DIR] [--keep DIR]
       dsp_random_check.py --self-test   (the count check catches an unreachable form)
--shard K/N runs the K-th of N equal slices of the seed's cases (the same cases
as the whole run); failing cases are copied into --failures (default: .).
"""
import argparse
import collections
import contextlib
import os
import random
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_check  # noqa: E402

OPERATORS = ["+", "-", "*", "/", "&", "|", "~", "%", "^", "<<", ">>", ">>>"]
COMPARISONS = ["==", "<", "<=", "!=", ">=", ">"]
CASTS = ["int", "float", "double", "bool"]
FUNCTIONS = ["abs", "sign", "exp", "sqrt", "log10", "log2", "ln", "rndint", "round", "trunc", "floor",
             "ceil", "sin1", "cos1", "tan1"] + CASTS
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

# Every construct expression() claims to produce, by group; the keys of the counts.
EXPRESSION_CONSTRUCTS = {
    "operators": OPERATORS,
    "comparisons": COMPARISONS,
    "unary": ["!", "~", "-"],
    "functions": [f for f in FUNCTIONS if f not in CASTS] + ["max", "min"],
    "casts": CASTS,
    "conditional": ["?:"],
}


class Constructs:
    """How often a generator produced each construct it claims, grouped for printing.
    Choices among a construct list come from shuffled rounds of the list: over n
    choices each item comes up at least n // len times, so even a short run (one
    shard) holds every one, still in random order and combination."""

    def __init__(self, groups, rounds=None):
        self.groups = groups
        self.counts = collections.Counter()
        self.rounds = {} if rounds is None else rounds

    def choose(self, rng, items):
        left = self.rounds.setdefault(tuple(items), [])
        if not left:
            left.extend(items)
            rng.shuffle(left)
        return left.pop()

    def add(self, group, name):
        assert name in self.groups[group], "%s %s is not claimed" % (group, name)
        self.counts[(group, name)] += 1

    def merge(self, other):
        self.counts.update(other.counts)

    def scratch(self):
        """Counts of their own over the same rounds: for text that may be thrown away."""
        return Constructs(self.groups, self.rounds)

    def report(self):
        """Prints the counts; returns the claimed constructs never produced."""
        missing = []
        print("constructs produced:")
        for group, names in self.groups.items():
            print("  %-12s %s" % (group, "  ".join("%s %d" % (name, self.counts[(group, name)]) for name in names)))
            missing.extend("%s %s" % (group, name) for name in names if not self.counts[(group, name)])
        return missing


def leaf(rng):
    return rng.choice(list(INPUTS)) if rng.random() < 0.7 else rng.choice(LITERALS)


# Comparisons, Min, Max and negation take leaves (never NaN, never a negated zero): what a
# comparison with NaN or a negated zero gives depends on where the translation
# keeps the operand, and deep expressions move operands into memory.
def comparison(rng, seen):
    op = seen.choose(rng, COMPARISONS)
    seen.add("comparisons", op)
    return "(%s %s %s)" % (leaf(rng), op, leaf(rng))


def unary(rng, depth, seen):
    op = seen.choose(rng, ["!", "~"])
    seen.add("unary", op)
    return "%s(%s)" % (op, expression(rng, depth - 1, seen))


def negation(rng, depth, seen):
    seen.add("unary", "-")
    return "-%s" % rng.choice(list(INPUTS))


def conditional(rng, depth, seen):
    seen.add("conditional", "?:")
    condition = comparison(rng, seen) if rng.random() < 0.7 else leaf(rng)
    return "(%s ? %s : %s)" % (condition, expression(rng, depth - 1, seen), expression(rng, depth - 1, seen))


def function(rng, depth, seen):
    name = seen.choose(rng, FUNCTIONS)
    seen.add("casts" if name in CASTS else "functions", name)
    return "%s(%s)" % (name, expression(rng, depth - 1, seen))


def min_max(rng, depth, seen):
    name = seen.choose(rng, ["max", "min"])
    seen.add("functions", name)
    return "%s(%s, %s)" % (name, leaf(rng), leaf(rng))


def binary(rng, depth, seen):
    op = seen.choose(rng, OPERATORS)
    if op == "^" and rng.random() < 0.7:
        op = "+"
    seen.add("operators", op)
    return "(%s %s %s)" % (expression(rng, depth - 1, seen), op, expression(rng, depth - 1, seen))


# Each form's share of the inner nodes; binary operators take the rest. A table
# (instead of a chain of thresholds) keeps every form reachable.
FORMS = [
    (0.06, unary),
    (0.03, negation),
    (0.07, lambda rng, depth, seen: comparison(rng, seen)),
    (0.06, conditional),
    (0.10, function),
    (0.03, min_max),
]


def expression(rng, depth, seen):
    if depth == 0 or rng.random() < 0.25:
        return leaf(rng)
    roll = rng.random()
    for share, form in FORMS:
        if roll < share:
            return form(rng, depth, seen)
        roll -= share
    return binary(rng, depth, seen)


def make_case(rng, depth, seen):
    lines = ["samples 1"]
    for name, type_ in INPUTS.items():
        lines.append("in %s 0 %s %s" % (name, type_, " ".join(rng.choice(VALUES[type_]) for _ in range(4))))
    body = "".join("o%d = %s;\n" % (k, expression(rng, rng.randint(1, depth), seen)) for k in range(4))
    return "\n".join(lines) + "\n---\n" + HEADER + body


def parse_shard(text):
    index, _, total = text.partition("/")
    index, total = int(index), int(total or 1)
    if not 0 <= index < total:
        raise argparse.ArgumentTypeError("shard %s: want K/N with 0 <= K < N" % text)
    return index, total


def shard_range(count, shard):
    index, total = shard
    return range(count * index // total, count * (index + 1) // total)


@contextlib.contextmanager
def case_folder(prefix, keep=None):
    """A folder for the case files: the kept one, or a temporary one removed on exit."""
    if keep:
        os.makedirs(keep, exist_ok=True)
        yield keep
        return
    # A terminated run unwinds too, so that its folder goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        yield folder


def keep_failure(path, failures):
    """Copies a failing case out of the temporary folder; returns where it went."""
    os.makedirs(failures, exist_ok=True)
    kept = os.path.join(os.path.abspath(failures), os.path.basename(path))
    if os.path.abspath(path) != kept:
        shutil.copyfile(path, kept)
    return kept


def finish(seen, failed, total):
    missing = seen.report()
    print("%d of %d random programs agree" % (total - failed, total))
    if missing:
        print("FAIL never produced: " + ", ".join(missing))
    return 1 if failed or missing else 0


def self_test():
    """Generation alone, once whole and once with the conditional's share out of
    reach (as a threshold below an earlier one once left it): only the second
    may report a construct never produced."""
    global FORMS
    whole = FORMS

    def missing_after(forms):
        global FORMS
        FORMS = forms
        seen = Constructs(EXPRESSION_CONSTRUCTS)
        rng = random.Random(1)
        for _ in range(50):
            make_case(rng, 5, seen)
        return seen.report()

    unreachable = [(0.0 if form is conditional else share, form) for share, form in whole]
    results = (missing_after(whole), missing_after(unreachable))
    FORMS = whole
    if results != ([], ["conditional ?:"]):
        print("FAIL self-test: never produced %s whole, %s without the conditional" % results)
        return 1
    print("the count check reports the unreachable conditional")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=100)
    parser.add_argument("--depth", type=int, default=5)
    parser.add_argument("--shard", type=parse_shard, default=(0, 1))
    parser.add_argument("--failures", default=".")
    parser.add_argument("--keep")
    args = parser.parse_args()
    rng = random.Random(args.seed)
    seen = Constructs(EXPRESSION_CONSTRUCTS)
    mine = shard_range(args.count, args.shard)
    failed = 0
    with case_folder("dsp_random_", args.keep) as folder:
        paths = []
        for n in range(mine.stop):
            # Cases before the shard are generated too: each case depends on the ones before it.
            counted = seen if n in mine else seen.scratch()
            text = make_case(rng, args.depth, counted)
            if n not in mine:
                continue
            paths.append(os.path.join(folder, "random_%d_%d.case" % (args.seed, n)))
            with open(paths[-1], "w") as f:
                f.write(text)
        results = dsp_check.check_each(args.runner, paths)
        for path in paths:
            if results[path]:
                failed += 1
                print("FAIL %s" % keep_failure(path, args.failures))
                for problem in results[path][:5]:
                    print("  " + problem)
    return finish(seen, failed, len(mine))


if __name__ == "__main__":
    sys.exit(main())
