#!/usr/bin/python3
"""Runs DSP cases through the native runner three ways: one call per sample,
span programs through the register pass (TESSARK_ASM_REGCACHE=1) and span
programs without it (=0), and compares the three outputs with cmp. The cases
are the corpus folders given, or the random expressions of
dsp_random_check.py (--random SEED --count N --depth D --shard K/N), or the
random programs of dsp_fuzz.py (--fuzz A-B --count N), generated exactly as
those checkers generate them, each also with its inputs held from the first
sample, so that one span runs all its samples.

Usage: dsp_regcache_check.py --runner PATH [FOLDER... | --random ... | --fuzz ...]
"""
import argparse
import glob
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dsp_fuzz  # noqa: E402
import dsp_random_check as gen  # noqa: E402


def random_cases(folder, args):
    rng = random.Random(args.random)
    seen = gen.Constructs(gen.EXPRESSION_CONSTRUCTS)
    mine = gen.shard_range(args.count, args.shard)
    texts = []
    for n in range(mine.stop):
        # Cases before the shard are generated too: each depends on the ones before it.
        text = gen.make_case(rng, args.depth, seen if n in mine else seen.scratch())
        if n in mine:
            texts.append(("random_%d_%d.case" % (args.random, n), text))
    return write(folder, texts)


def fuzz_cases(folder, args):
    first, _, last = args.fuzz.partition("-")
    seen = gen.Constructs(dsp_fuzz.PROGRAM_CONSTRUCTS)
    texts = []
    for seed in range(int(first), int(last or first) + 1):
        rng = random.Random(seed)
        for n in range(args.count):
            statements = dsp_fuzz.make_program(rng, seen)
            texts.append(("fuzz_%d_%d.case" % (seed, n), dsp_fuzz.make_case(rng, statements)))
    return write(folder, texts)


def held(text):
    """The case with its inputs held from sample 0 for 16 samples or more: one
    span then runs them all, so the state a program keeps crosses the loop."""
    head, _, program = text.partition("\n---")
    lines = []
    for line in head.splitlines():
        words = line.split()
        if words[:1] == ["samples"]:
            line = "samples %d" % max(16, int(words[1]))
        elif words[:1] == ["in"] and words[2] != "0":
            continue
        lines.append(line)
    return "\n".join(lines) + "\n---" + program


def write(folder, texts):
    paths = []
    for name, text in texts:
        for prefix, variant in (("", text), ("held_", held(text))):
            paths.append(os.path.join(folder, prefix + name))
            with open(paths[-1], "w") as f:
                f.write(variant)
    return paths


def run(runner, paths, out, spans, regcache):
    environment = dict(os.environ, TESSARK_ASM_REGCACHE=regcache)
    command = [runner] + (["--span"] if spans else []) + ["--each"] + paths
    with open(out, "wb") as f:
        result = subprocess.run(command, stdout=f, stderr=subprocess.PIPE, env=environment)
    if result.returncode != 0:
        sys.exit("the runner failed (%s): %s" % (" ".join(command[:3]), result.stderr.decode(errors="replace")))


def differing_cases(first, second):
    """The cases whose printed lines differ, for the message."""
    def by_case(path):
        cases, lines = {}, None
        with open(path, "rb") as f:
            for line in f:
                if line.startswith(b"case "):
                    lines = cases.setdefault(os.path.basename(line[5:].rstrip(b"\n").decode()), [])
                elif lines is not None:
                    lines.append(line)
        return cases
    a, b = by_case(first), by_case(second)
    return sorted(name for name in set(a) | set(b) if a.get(name) != b.get(name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runner", required=True)
    parser.add_argument("--random", type=int)
    parser.add_argument("--fuzz")
    parser.add_argument("--count", type=int, default=50)
    parser.add_argument("--depth", type=int, default=5)
    parser.add_argument("--shard", type=gen.parse_shard, default=(0, 1))
    parser.add_argument("folders", nargs="*")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="dsp_regcache_") as work:
        if args.random is not None:
            cases = random_cases(work, args)
        elif args.fuzz:
            cases = fuzz_cases(work, args)
        else:
            cases = sorted(path for folder in args.folders for path in glob.glob(os.path.join(folder, "*.case")))
        if not cases:
            sys.exit("no cases")
        outputs = {}
        for label, spans, regcache in (("per-sample", False, "1"), ("register-pass", True, "1"),
                                       ("without-pass", True, "0")):
            outputs[label] = os.path.join(work, label + ".txt")
            run(args.runner, cases, outputs[label], spans, regcache)
        failed = False
        for first, second in (("without-pass", "register-pass"), ("per-sample", "register-pass")):
            same = subprocess.run(["cmp", outputs[first], outputs[second]]).returncode == 0
            print("%d cases: %s and %s %s" % (len(cases), first, second, "identical" if same else "differ"))
            if not same:
                failed = True
                print("  differing cases: " + ", ".join(differing_cases(outputs[first], outputs[second])[:20]))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
