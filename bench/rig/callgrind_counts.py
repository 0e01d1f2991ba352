#!/usr/bin/python3
"""Adds callgrind's instruction counts to a micro-benchmark's results.

    callgrind_counts.py PROGRAM RESULT.json

For each benchmark in RESULT.json (PROGRAM's --benchmark_out) that has no
"instructions" counter of its own (no hardware counters here), runs PROGRAM
under callgrind with only that benchmark selected. Under valgrind the program
runs a fixed number of frames (its name gains "/iterations:N") and
instruments only its measured loop, so the total divided by the iterations is
the instructions per frame.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def count(program, name, work):
    profile = os.path.join(work, "callgrind.out")
    result = os.path.join(work, "result.json")
    subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", "--callgrind-out-file=" + profile,
                    program, "--benchmark_filter=^%s(/|$)" % re.escape(name),
                    "--benchmark_out=" + result, "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(result) as stream:
        runs = [r for r in json.load(stream)["benchmarks"] if r.get("run_type", "iteration") == "iteration"]
    if len(runs) != 1 or runs[0].get("error_occurred"):
        return None
    # With instrumentation off at the start, "summary:" stays 0; "totals:" counts.
    with open(profile) as stream:
        for line in stream:
            if line.startswith("totals:"):
                return int(line.split()[1]) / int(runs[0]["iterations"])
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    program, path = sys.argv[1], sys.argv[2]
    with open(path) as stream:
        results = json.load(stream)
    with tempfile.TemporaryDirectory() as work:
        for result in results.get("benchmarks", []):
            if "instructions" in result or result.get("run_type", "iteration") != "iteration":
                continue
            instructions = count(program, result["name"], work)
            if instructions is not None:
                result["instructions"] = instructions
    with open(path, "w") as stream:
        json.dump(results, stream, indent=1)


if __name__ == "__main__":
    main()
