#!/usr/bin/python3
"""Writes the micro-benchmark figures into a Markdown file.

    micro_table.py --doc docs/performance.md RESULT.json...

Each RESULT.json is one bench_* program's --benchmark_out (JSON). The table
(program, benchmark, wall time per iteration, time per sample where the
benchmark counts samples, user-space instructions per iteration where it
counts them, iterations) replaces what lies between the micro
table markers.
"""
import argparse
import json
import os
import sys

BEGIN = "<!-- micro table begin -->"
END = "<!-- micro table end -->"
UNITS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def rows(path):
    with open(path) as stream:
        results = json.load(stream)
    program = os.path.splitext(os.path.basename(path))[0]
    for result in results.get("benchmarks", []):
        if result.get("run_type", "iteration") != "iteration":
            continue
        nanoseconds = float(result["real_time"]) * UNITS.get(result.get("time_unit", "ns"), 1.0)
        per_sample = result.get("time_per_sample")
        instructions = result.get("instructions")
        yield "| %s | %s | %s | %s | %s | %d |" % (
            program, result["name"], format_time(nanoseconds),
            "%.1f ns" % (float(per_sample) * 1e9) if per_sample is not None else "",
            "%.0f" % float(instructions) if instructions is not None else "",
            int(result["iterations"]))


def format_time(nanoseconds):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if nanoseconds >= scale:
            return "%.3g %s" % (nanoseconds / scale, unit)
    return "%.3g ns" % nanoseconds


def write(doc, lines, command):
    with open(doc) as stream:
        text = stream.read()
    if BEGIN not in text or END not in text:
        raise RuntimeError(doc + " lacks the micro table markers")
    block = "\n".join([BEGIN, "", "Produced by `%s`." % command, "",
                       "| program | benchmark | wall time per iteration | per sample | instructions | iterations |",
                       "|---|---|---|---|---|---|"] + lines + ["", END])
    text = text[:text.index(BEGIN)] + block + text[text.index(END) + len(END):]
    with open(doc, "w") as stream:
        stream.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--doc", required=True)
    parser.add_argument("--command", default="make bench")
    parser.add_argument("results", nargs="*")
    args = parser.parse_args()
    lines = []
    for path in args.results:
        if os.path.exists(path):
            lines.extend(rows(path))
    if not lines:
        sys.exit("micro_table: no benchmark results")
    write(args.doc, lines, args.command)


if __name__ == "__main__":
    main()
