#!/usr/bin/python3
"""An independent model of the catalogue's symbol geometry in the authoring
run mode: standard symbols (title, pin tabs, group tabs, the width W, the
height and the output pins at x = W) and the template shapes.

It reads three listings of catalogue-dump --run-mode 0: the definition rows
(--definitions), the measured width of every text (--text-widths, the only
thing taken from the system's text measuring) and the laid-out geometry it
checks. Arithmetic is in 32-bit floats, as the system computes.

usage: symbol_model.py --dump PATH/TO/catalogue-dump [--run-mode 0]
"""

import argparse
import json
import math
import subprocess
import sys

import numpy as np

f32 = np.float32

BACKGROUND = 0xFF606060
WHITE = 0xFFFFFFFF
BAR_GREY = 0xFF808080

# Type codes of the drawing objects.
ARC, ELLIPSE_FILLED, LINE, RECT_FILLED, ROUND_RECT, TEXT = 1, 4, 5, 10, 11, 14
STD_BACKGROUND, IN_GROUP, OUT_GROUP, IN_LABEL, OUT_LABEL, TITLE = 20, 22, 23, 25, 26, 27

# Shape flags.
KEEP, F_BACKGROUND, F_TITLE, F_IN, F_OUT, F_IN_GROUP, F_OUT_GROUP = 1, 2, 4, 8, 16, 32, 64


def run(dump, *args):
    out = subprocess.run([dump, *args], check=True, capture_output=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.strip()]


class Widths:
    def __init__(self, rows):
        self.table = {(r["style"], f32(r["size"]), r["text"]): f32(r["width"]) for r in rows}

    def __call__(self, style, size, text):
        return self.table[(style, f32(size), text)]


def shape(kind, flags, rect, colour, **extra):
    return dict(type=kind, flags=flags, rect=[f32(v) for v in rect], colour=colour, **extra)


# Template colours by connector type.
def tag_colour(t):
    if t in (1, 2, 3, 9):
        return 0xFF006000
    if t == 5:
        return BACKGROUND
    if t in (7, 8, 13, 16):
        return 0xFF606000
    if t == 4:
        return 0xFF600000
    if t == 6:
        return 0xFF404080
    if t in (20, 21):
        return 0xFF404040
    return 0xFF000000


def lerp_colour(a, b, t):
    out = 0
    for shift in (24, 16, 8, 0):
        ca, cb = (a >> shift) & 255, (b >> shift) & 255
        v = f32(ca) + (f32(cb) - f32(ca)) * f32(t)
        v = 0 if math.isnan(v) else int(min(max(v, 0), 255))
        out |= v << shift
    return out


def line(x, y, dx, dy, width, colour):
    return shape(LINE, KEEP, (x, y, dx, dy), colour, width=f32(width))


def text(rect, value, size, colour, align):
    return shape(TEXT, KEEP, rect, colour, text=value, style=13, size=f32(size), align=align)


GLYPHS = {
    "Add": [("L", 1.6, 2, 0.8, 0, 0.2), ("L", 2, 1.6, 0, 0.8, 0.2)],
    "Sub": [("L", 1.6, 2, 0.8, 0, 0.2)],
    "Div": [("L", 1.6, 2.4, 0.8, -0.8, 0.2)],
    "Mult": [("L", 1.6, 1.6, 0.8, 0.8, 0.2), ("L", 1.6, 2.4, 0.8, -0.8, 0.2)],
    "Mod": [("L", 1.6, 2.4, 0.8, -0.8, 0.2), ("E", 1.5, 1.5, 0.3, 0.3), ("E", 2.2, 2.2, 0.3, 0.3)],
    "Pow": [("L", 1.6, 2.4, 0.4, -0.8, 0.2), ("L", 2.4, 2.4, -0.4, -0.8, 0.2)],
    "<": [("L", 1.8, 2, 0.4, -0.3, 0.1), ("L", 1.8, 2, 0.4, 0.3, 0.1)],
    "<<": [("L", 1.6, 2, 0.4, -0.3, 0.1), ("L", 2, 2, 0.4, -0.3, 0.1), ("L", 1.6, 2, 0.4, 0.3, 0.1),
           ("L", 2, 2, 0.4, 0.3, 0.1)],
    "<=": [("L", 1.8, 2, 0.4, -0.3, 0.1), ("L", 1.8, 2, 0.4, 0.3, 0.1), ("L", 1.75, 2.25, 0.4, 0.3, 0.1)],
    ">": [("L", 1.8, 1.7, 0.4, 0.3, 0.1), ("L", 1.8, 2.3, 0.4, -0.3, 0.1)],
    ">>": [("L", 1.6, 1.7, 0.4, 0.3, 0.1), ("L", 2, 1.7, 0.4, 0.3, 0.1), ("L", 1.6, 2.3, 0.4, -0.3, 0.1),
           ("L", 2, 2.3, 0.4, -0.3, 0.1)],
    ">=": [("L", 1.8, 1.7, 0.4, 0.3, 0.1), ("L", 1.8, 2.3, 0.4, -0.3, 0.1), ("L", 1.85, 2.55, 0.4, -0.3, 0.1)],
    "Or": [("L", 1.8, 1.6, 0, 0.8, 0.2), ("L", 2.2, 1.6, 0, 0.8, 0.2)],
    "Xor": [("E", 1.4, 1.4, 1.2, 1.2), ("Ef", 1.6, 1.6, 0.8, 0.8), ("L", 1.6, 2, 0.8, 0, 0.2),
            ("L", 2, 1.6, 0, 0.8, 0.2)],
    "BitOr": [("L", 2, 1.6, 0, 0.8, 0.2)],
    "Atan2": [("A", 1.485, 1.55, 0.7, 0.9, 0.2, 50, 260), ("L", 2.1, 1.7, 0.45, 0.6, 0.2),
              ("L", 2.1, 2.3, 0.45, -0.6, 0.2)],
    "Hypot": [("Lb", 1.55, 2.3, 0.8, 0, 0.1), ("Lb", 2.35, 2.3, 0, -0.75, 0.1), ("L", 1.5, 2.25, 0.8, -0.7, 0.2)],
}


class Entry:
    """The expected entry: bounds, pins [type, x, y] and shapes."""

    def __init__(self):
        self.bounds = [f32(0)] * 4
        self.inputs = []
        self.outputs = []
        self.shapes = []

    def set_bounds(self, x, y, w, h):
        self.bounds = [f32(x), f32(y), f32(w), f32(h)]

    def add_input(self, y, t):
        self.inputs.append([t, f32(0), f32(y)])

    def add_output(self, y, t):
        self.outputs.append([t, self.bounds[2] - f32(2), f32(y)])


def template(entry, call):
    kind, name, width = call["kind"], call["name"], f32(call["width"])
    i, o = call["input"], call["output"]
    sh = entry.shapes
    if kind == "ValueBox":
        entry.set_bounds(-1, -1, width, 4)
        entry.add_input(1, i)
        entry.add_output(1, o)
        sh.append(shape(RECT_FILLED, 0, (0, -0.4, width - f32(2), 2.8), call["colour"]))
        sh.append(shape(RECT_FILLED, 0, (1, 0, width - f32(4), 2), WHITE))
    elif kind in ("OutputTag", "InputTag"):
        entry.set_bounds(-1, 0, 8, 2)
        out = kind == "OutputTag"
        sh.append(shape(RECT_FILLED, 0, (-1 if out else 0, 0, 7, 2), tag_colour(i)))
        sh.append(text((0.5, 0.1, 4.5, 2) if out else (1.5, 0.1, 4, 2), name, 1.65, WHITE, 1))
        (entry.add_output if out else entry.add_input)(1, i)
    elif kind == "BarConverter":
        entry.set_bounds(-1, 0, width, 4)
        entry.add_input(2, i)
        entry.add_output(2, o)
        sh.append(shape(RECT_FILLED, 0, (0, 1, width - f32(2), 1.6), BAR_GREY))
        if name == "B2T":
            sh += [line(1.7, 2, 0.8, 0, 0.2, WHITE), line(2.5, 2, 0, -0.6, 0.2, WHITE),
                   line(2.5, 1.4, 0.8, 0, 0.2, WHITE)]
        elif name == "B2F":
            sh += [line(1.7, 1.4, 0.8, 0, 0.2, WHITE), line(2.5, 1.4, 0, 0.6, 0.2, WHITE),
                   line(2.5, 2, 0.8, 0, 0.2, WHITE)]
        else:
            sh.append(text((0, 1.1, width - f32(2), 1.6), name, 1.1, WHITE, 1))
    elif kind == "TextConverter":
        entry.set_bounds(-1, 0, 6, 4)
        entry.add_input(1, i)
        entry.add_output(1, o)
        entry.add_output(3, 1)
        sh.append(shape(RECT_FILLED, 0, (0, 0.4, 4, 1.2), BACKGROUND))
        sh.append(text((0.125, 0.55, 4, 1.2), name, 1.1, WHITE, 1))
    elif kind == "SmallConverter":
        entry.set_bounds(-1, 0, 6, 2)
        entry.add_input(1, i)
        entry.add_output(1, o)
        sh.append(shape(ROUND_RECT, 0, (0, 0.4, 4, 1.2), BACKGROUND))
    elif kind == "Operator":
        entry.set_bounds(-1, 0, 6, 4)
        entry.add_input(1, i)
        entry.add_input(3, call["secondInput"])
        entry.add_output(2, o)
        fill, glyph = call["colour"], call["glyphColour"]
        sh.append(shape(ELLIPSE_FILLED, 0, (1, 1, 2, 2), fill))
        if name not in GLYPHS:
            sh.append(text((1.1, 1.1, 2, 2), name, 1.375, glyph, 1))
        for part in GLYPHS.get(name, []):
            if part[0] in ("L", "Lb"):
                colour = glyph if part[0] == "L" else lerp_colour(glyph, fill, 0.4)
                sh.append(line(*part[1:6], colour))
            elif part[0] in ("E", "Ef"):
                sh.append(shape(ELLIPSE_FILLED, 0, part[1:5], glyph if part[0] == "E" else fill))
            else:
                sh.append(shape(ARC, KEEP, part[1:5], glyph, width=f32(part[5]), start=f32(part[6]),
                                sweep=f32(part[7])))
    else:
        raise ValueError(kind)


def extra_shapes(entry, rows):
    for s in rows:
        kind = s["kind"]
        if kind == "Text":
            entry.shapes.append(text(s["rect"], s["text"], s["textSize"], s["colour"], s["alignment"]))
        elif kind == "Line":
            entry.shapes.append(line(*s["rect"], s["lineWidth"], s["colour"]))
        else:
            code = {"FilledRect": RECT_FILLED, "FilledRoundRect": ROUND_RECT, "FilledEllipse": ELLIPSE_FILLED}[kind]
            entry.shapes.append(shape(code, 0, s["rect"], s["colour"]))


def raw_pins(entry, d):
    for p in d["inputs"]:
        entry.add_input(p["position"], p["type"])
    for p in d["outputs"]:
        entry.add_output(p["position"], p["type"])


def standard(entry, d, widths, run_mode):
    """Definition, then layout of a standard symbol."""
    entry.set_bounds(-1, 0, 11, 11)
    fb = d["fullBuild"]
    title_w = widths(9, 1.1, d["title"]) + f32(1 if fb != 0 else 3)
    entry.shapes.append(shape(STD_BACKGROUND, F_BACKGROUND, (0, 0, 9, 11), BACKGROUND))
    entry.shapes.append(shape(TITLE, F_TITLE | KEEP, (0, 0, 9, 1.5), WHITE))
    labels = []  # (shape, side, kind, first row index, count, measured width, gap, has text)

    def pins(rows, output):
        for p in rows:
            row = int(p["position"])
            for g in d["groupLabels"]:
                if g["output"] == output and g["firstRow"] == row:
                    first, count = g["firstRow"] - 1, g["rowCount"]
                    s = shape(OUT_GROUP if output else IN_GROUP, (F_OUT_GROUP if output else F_IN_GROUP) | KEEP,
                              (0, f32(2 * first) + f32(2.2), 0, f32(2 * count) - f32(0.4)), 0x80808080)
                    entry.shapes.append(s)
                    w = widths(12, 1.1, g["text"]) + f32(1.5)
                    labels.append((s, output, "group", first, count, w, f32(0), g["text"] != ""))
            a, b = p["first"], p["second"]
            if b == "":
                a, b = "", a
            y = f32(2 * row + 1)
            (entry.add_output if output else entry.add_input)(y, p["type"])
            if a != "":
                s = shape(OUT_LABEL if output else IN_LABEL, (F_OUT if output else F_IN) | KEEP,
                          (0, f32(2 * (row - 1)) + f32(2.2), 0, 1.6), 0xFF808080)
                entry.shapes.append(s)
                w = widths(11, 1.1, a) + f32(1.75)
                labels.append((s, output, "pin", row - 1, 1, w, f32(p["gap"]), True))

    pins(d["inputs"], False)
    pins(d["outputs"], True)
    if run_mode in (3, 4):
        pins(d["hostedOutputs"], True)
    extra_shapes(entry, d["shapes"])

    bottom = f32(2)
    for pin in entry.inputs + entry.outputs:
        bottom = max(bottom, pin[2])
    rows = int(bottom) // 2
    in_w = [f32(0)] * rows
    out_w = [f32(0)] * rows
    gaps = [f32(0)] * rows
    for s, output, kind, first, count, w, gap, has_text in labels:
        target = out_w if output else in_w
        if kind == "group":
            if has_text:
                for r in range(first, first + count):
                    target[r] += w
        else:
            s["rect"][2] = w
            target[first] += w
            gaps[first] += gap
    width = f32(math.ceil(float(title_w)))

    def raise_to(v):
        nonlocal width
        if v > width:
            width = f32(math.trunc(float(v)))

    for r in range(rows):
        if gaps[r] > 0:
            raise_to(f32(2) * in_w[r] + gaps[r] + f32(2))
            raise_to(f32(2) * out_w[r] + gaps[r] + f32(2))
        raise_to(in_w[r] + out_w[r] + f32(2))
    for s, output, kind, first, count, w, gap, has_text in labels:
        rect = s["rect"]
        if kind == "group":
            target = out_w if output else in_w
            rect[2] = max(target[first:first + count]) if has_text else width
            if output:
                rect[0] = width - rect[2]
        elif output:
            rect[0] = width - rect[2]
    height = bottom + f32(2)
    entry.shapes[0]["rect"] = [f32(0), f32(0), width, height]
    entry.shapes[1]["rect"] = [f32(0), f32(0), width, f32(1.5)]
    entry.set_bounds(-1, 0, width + f32(2), height)
    for pin in entry.outputs:
        pin[1] = width


def expected(d, widths, run_mode):
    entry = Entry()
    if d["form"] == "standard":
        standard(entry, d, widths, run_mode)
    elif d["form"] == "template":
        template(entry, d["template"])
        if d["addedHeight"] != 0:
            b = entry.bounds
            entry.set_bounds(b[0], b[1], b[2], b[3] + f32(d["addedHeight"]))
        raw_pins(entry, d)
    else:
        entry.set_bounds(*d["bounds"])
        extra_shapes(entry, d["shapes"])
        raw_pins(entry, d)
    return entry


def close(a, b):
    return abs(f32(a) - f32(b)) <= 1e-4


def compare(exp, got):
    problems = []
    if not all(close(a, b) for a, b in zip(exp.bounds, got["bounds"])):
        problems.append(f"bounds {[float(v) for v in exp.bounds]} != {got['bounds']}")
    for side in ("inputs", "outputs"):
        e, g = getattr(exp, side), got[side]
        if len(e) != len(g) or any(p[0] != q[0] or not close(p[1], q[1]) or not close(p[2], q[2])
                                   for p, q in zip(e, g)):
            problems.append(f"{side} {[[p[0], float(p[1]), float(p[2])] for p in e]} != {g}")
    if len(exp.shapes) != len(got["shapes"]):
        problems.append(f"{len(exp.shapes)} shapes != {len(got['shapes'])}")
        return problems
    for i, (e, g) in enumerate(zip(exp.shapes, got["shapes"])):
        for key, value in e.items():
            if key == "rect":
                ok = all(close(a, b) for a, b in zip(value, g["rect"]))
            elif isinstance(value, (float, np.floating)):
                ok = close(value, g.get(key, float("nan")))
            else:
                ok = value == g.get(key)
            if not ok:
                problems.append(f"shape {i} {key}: {value} != {g.get(key)}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--run-mode", default="0")
    args = parser.parse_args()
    run_mode = int(args.run_mode)
    definitions = run(args.dump, "--run-mode", args.run_mode, "--definitions")
    widths = Widths(run(args.dump, "--run-mode", args.run_mode, "--text-widths"))
    geometry = {g["id"]: g for g in run(args.dump, "--run-mode", args.run_mode)}
    mismatches = 0
    for d in definitions:
        got = geometry.pop(d["id"], None)
        if got is None:
            print(f"{d['id']}: no entry")
            mismatches += 1
            continue
        problems = compare(expected(d, widths, run_mode), got)
        if problems:
            mismatches += 1
            print(f"{d['id']}: " + "; ".join(problems[:4]))
    for extra in geometry:
        print(f"{extra}: entry without a definition")
        mismatches += 1
    print(f"{len(definitions)} entries, {mismatches} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
