"""What the oracles share that send a runner one request a line and expect
one answer line each, compared as exact text."""

import subprocess
import sys


def check_answers(runner, cases):
    """cases: (request line, expected answer line). Prints the first 20
    mismatches and "<n> mismatches"; gives the exit code, 1 when the runner
    failed or n is not 0."""
    run = subprocess.run([runner], input="".join(line + "\n" for line, _ in cases), capture_output=True, text=True,
                         check=False)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
        print("runner failed with exit code %d" % run.returncode)
        return 1
    answers = run.stdout.splitlines()
    mismatches = 0
    for index, (line, expected) in enumerate(cases):
        got = answers[index] if index < len(answers) else "(no answer)"
        if got != expected:
            mismatches += 1
            if mismatches <= 20:
                print("%s: expected %s, got %s" % (line, expected, got))
    print("%d mismatches" % mismatches)
    return 0 if mismatches == 0 else 1
