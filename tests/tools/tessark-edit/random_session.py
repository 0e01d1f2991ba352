#!/usr/bin/python3
"""random_session.py TESSARK_EDIT FIXTURE SHARD SHARDS [--seed N] [--keep DIR]

Random editing sessions run headless through tessark-edit's script: each
seed of this shard (seeds are dealt out round robin) makes a script of 20 to
40 random presses, drags between random points (which start link drags,
moves, bends and bands where they land), right clicks during moves, letter
keys, arrows, Delete, action-bar buttons of types 0 to 7, and Ctrl+wheel.
Every edit these make is recorded, so undoing all of them must give the
bytes saved right after loading, and redoing all of them the bytes saved
before the undo. A failure prints its seed and keeps its script; --seed N
runs that seed alone to replay it.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

SEEDS = list(range(7001, 7009))
# Where the fixture's components and the sheet round them lie, client pixels.
AREA_X = 420
AREA_Y = 320
LETTERS = ["f", "d", "s", "m"]
ARROWS = ["Left", "Right", "Up", "Down"]


def point(rng):
    return rng.randrange(0, AREA_X), rng.randrange(0, AREA_Y)


def gesture(rng):
    """One finished gesture or key as script lines."""
    kind = rng.choice(["click", "click", "drag", "drag", "drag", "move-link", "letter", "arrow",
                       "delete", "action", "zoom", "shift-click"])
    if kind in ("click", "shift-click"):
        x, y = point(rng)
        lines = [f"move {x} {y}", "click left"]
        return ["mods shift"] + lines + ["mods"] if kind == "shift-click" else lines
    if kind == "drag":
        x1, y1 = point(rng)
        x2, y2 = point(rng)
        return [f"drag {x1} {y1} {x2} {y2} {rng.randrange(1, 6)}"]
    if kind == "move-link":
        # A move whose auto-link proposals a right click makes at once.
        x1, y1 = point(rng)
        x2, y2 = x1 + rng.randrange(-40, 41), y1 + rng.randrange(-40, 41)
        return [f"move {x1} {y1}", "press left", f"move {(x1 + x2) // 2} {(y1 + y2) // 2}", f"move {x2} {y2}",
                "click right", f"move {x2 + 1} {y2}", "release left"]
    if kind == "letter":
        x, y = point(rng)
        return [f"move {x} {y}", f"key {rng.choice(LETTERS)}"]
    if kind == "arrow":
        return [f"key {rng.choice(ARROWS)}"]
    if kind == "delete":
        return ["key Delete"]
    if kind == "action":
        # Link Selected (4) makes its links at the end of a timer chain.
        button = rng.randrange(0, 8)
        return [f"action {button}"] + (["tick 1000"] if button == 4 else [])
    x, y = point(rng)
    return [f"move {x} {y}", "mods ctrl", f"wheel {rng.choice([-2, -1, 1, 2])}", "mods"]


def make_script(seed):
    rng = random.Random(seed)
    lines = [f"# seed {seed}", "save loaded.tks"]
    for _ in range(rng.randrange(20, 41)):
        lines += gesture(rng)
    # A rename box left open ends without an edit; the view goes back to the
    # start (zoom and origin are saved with the module but are no edits).
    lines += ["mods", "key Escape", "key Escape", "key Home", "save edited.tks", "undo-all", "expect-done 0",
              "save undone.tks", "redo-all", "expect-undone 0", "save redone.tks"]
    return "\n".join(lines) + "\n"


def run(edit, work, args):
    # Modules added to the toolbox and its recent list stay in the work folder.
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    return subprocess.run([edit] + args, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=300)


def same(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def session(edit, fixture, seed, work):
    """None when the session round-trips, else what went wrong."""
    with open(os.path.join(work, "session.txt"), "w") as f:
        f.write(make_script(seed))
    # A window just larger than the area the points fall in: less to repaint.
    done = run(edit, work, [os.path.abspath(fixture), "--headless", "--size", "480x360", "--script", "session.txt"])
    if done.returncode != 0:
        return f"tessark-edit exited {done.returncode}: {done.stderr.decode(errors='replace')[-2000:]}"
    if not same(os.path.join(work, "loaded.tks"), os.path.join(work, "undone.tks")):
        return "undo all does not give the loaded bytes"
    if not same(os.path.join(work, "edited.tks"), os.path.join(work, "redone.tks")):
        return "redo all does not give the bytes before the undo"
    return None


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    edit, fixture, shard, shards = argv[1], argv[2], int(argv[3]), int(argv[4])
    seeds = [seed for i, seed in enumerate(SEEDS) if i % shards == shard]
    keep = None
    rest = argv[5:]
    while rest:
        if rest[0] == "--seed" and len(rest) > 1:
            seeds = [int(rest[1])]
        elif rest[0] == "--keep" and len(rest) > 1:
            keep = rest[1]
        else:
            print(f"random_session: unknown argument {rest[0]}", file=sys.stderr)
            return 2
        rest = rest[2:]
    work = tempfile.mkdtemp()
    failures = 0
    try:
        for seed in seeds:
            problem = session(edit, fixture, seed, work)
            print(f"seed {seed}: {'ok' if problem is None else 'FAIL'}")
            if problem is None:
                continue
            failures += 1
            print(f"FAIL: seed {seed}: {problem} (replay: random_session.py ... --seed {seed})", file=sys.stderr)
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(os.path.join(work, "session.txt"), os.path.join(keep, f"session-{seed}.txt"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
