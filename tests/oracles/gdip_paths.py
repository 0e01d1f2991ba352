#!/usr/bin/python3
"""Path points as GDI+ documents them, to judge what paths hold.

    gdip_paths.py check CASES

Each line of CASES is `shape arguments... | numbers...`: the shape and its
arguments as a script gave them, then the x y pairs of the path's points (or,
for `bounds`, x y width height). Shapes:

    rect x y w h
    ellipse x y w h
    arc x y w h start sweep          (circles only: w == h)
    pie x y w h start sweep          (circles only)
    curve tension x0 y0 x1 y1 ...    cardinal spline through the points
    curve3 offset segments tension x0 y0 ...   its segments from offset
    closedcurve tension x0 y0 ...
    bounds <any shape above>         the box of its points
    visible SHAPES at X Y             is the point inside the winding fill
    outline WIDTH SHAPES at X Y       is the point on the outline a pen of
                                     that width strokes (closed shapes)

SHAPES is one shape or several joined by `+`, figures of one path. For
`visible` and `outline` the answer is `true` or `false`; the point must lie
clear of the edge it is judged against (0.05 units), so that the table
judges the rule and not rounding, and an outline's points keep away from
corners (the oracle does not model the pen's joins).

Conventions: an ellipse is four cubic Beziers from its rightmost point
towards +y, control points 4/3 (sqrt 2 - 1) of the radius away; an arc is
cut into Beziers of at most 90 degrees from its start, each with control
points 4/3 tan(quarter of its sweep) of the radius away along the tangents;
a pie is the centre, then its arc; a cardinal spline's control points lie
tension/3 of the distance between the point's neighbours away from it (an
end point is its own outer neighbour; a closed curve wraps around).
Exit status 0 when every line agrees within 1e-3 (relative to the size).
"""
import sys

import numpy as np

KAPPA = 4.0 / 3.0 * (np.sqrt(2.0) - 1.0)


def ellipse(x, y, w, h):
    cx, cy, rx, ry = x + w / 2, y + h / 2, w / 2, h / 2
    k = KAPPA
    return np.array([
        (cx + rx, cy),
        (cx + rx, cy + k * ry), (cx + k * rx, cy + ry), (cx, cy + ry),
        (cx - k * rx, cy + ry), (cx - rx, cy + k * ry), (cx - rx, cy),
        (cx - rx, cy - k * ry), (cx - k * rx, cy - ry), (cx, cy - ry),
        (cx + k * rx, cy - ry), (cx + rx, cy - k * ry), (cx + rx, cy),
    ])


def arc(x, y, w, h, start, sweep):
    cx, cy, r = x + w / 2, y + h / 2, w / 2
    points = []
    a = np.radians(start)
    left = np.radians(sweep)
    first = True
    while True:
        step = np.sign(left) * min(abs(left), np.pi / 2)
        b = a + step
        k = 4.0 / 3.0 * np.tan(step / 4)
        p0 = np.array([cx + r * np.cos(a), cy + r * np.sin(a)])
        p3 = np.array([cx + r * np.cos(b), cy + r * np.sin(b)])
        c1 = p0 + k * r * np.array([-np.sin(a), np.cos(a)])
        c2 = p3 - k * r * np.array([-np.sin(b), np.cos(b)])
        if first:
            points.append(p0)
            first = False
        points += [c1, c2, p3]
        left -= step
        a = b
        if abs(left) < 1e-9:
            break
    return np.array(points)


def pie(x, y, w, h, start, sweep):
    return np.vstack([[x + w / 2, y + h / 2], arc(x, y, w, h, start, sweep)])


def spline_segment(p, i, t, closed):
    n = len(p)
    if closed:
        prev, nxt, after = p[(i - 1) % n], p[(i + 1) % n], p[(i + 2) % n]
    else:
        prev = p[max(i - 1, 0)]
        nxt = p[i + 1]
        after = p[min(i + 2, n - 1)]
    return [p[i] + t / 3 * (nxt - prev), nxt - t / 3 * (after - p[i]), nxt]


def curve(t, p, offset=0, segments=None):
    if segments is None:
        segments = len(p) - 1
    points = [p[offset]]
    for i in range(offset, offset + segments):
        points += spline_segment(p, i, t, False)
    return np.array(points)


def closed_curve(t, p):
    points = [p[0]]
    for i in range(len(p)):
        points += spline_segment(p, i, t, True)
    return np.array(points)


def shape_points(words):
    name, args = words[0], [float(w) for w in words[1:]]
    if name == "rect":
        x, y, w, h = args
        return np.array([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])
    if name == "ellipse":
        return ellipse(*args)
    if name == "arc":
        return arc(*args)
    if name == "pie":
        return pie(*args)
    if name == "curve":
        return curve(args[0], np.array(args[1:]).reshape(-1, 2))
    if name == "curve3":
        offset, segments, t = int(args[0]), int(args[1]), args[2]
        return curve(t, np.array(args[3:]).reshape(-1, 2), offset, segments)
    if name == "closedcurve":
        return closed_curve(args[0], np.array(args[1:]).reshape(-1, 2))
    raise ValueError("unknown shape " + name)


def figure_outline(words):
    name = words[0]
    points = shape_points(words)
    if name in ("rect",):
        return np.vstack([points, points[:1]])
    if name in ("ellipse", "arc", "pie", "closedcurve"):
        start = 1 if name == "pie" else 0
        t = np.linspace(0.0, 1.0, 65)[1:, None]
        out = [points[: start + 1]]
        for i in range(start, len(points) - 1, 3):
            p0, p1, p2, p3 = points[i], points[i + 1], points[i + 2], points[i + 3]
            out.append((1 - t) ** 3 * p0 + 3 * (1 - t) ** 2 * t * p1 + 3 * (1 - t) * t ** 2 * p2 + t ** 3 * p3)
        line = np.vstack(out)
        return np.vstack([line, line[:1]])
    raise ValueError("no outline for " + name)


def winding(polyline, x, y):
    total = 0
    for (x0, y0), (x1, y1) in zip(polyline[:-1], polyline[1:]):
        if y0 <= y < y1 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) > 0:
            total += 1
        elif y1 <= y < y0 and (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0) < 0:
            total -= 1
    return total


def distance(polyline, x, y):
    a, b = polyline[:-1], polyline[1:]
    d = b - a
    length2 = np.maximum((d ** 2).sum(axis=1), 1e-300)
    t = np.clip(((x - a[:, 0]) * d[:, 0] + (y - a[:, 1]) * d[:, 1]) / length2, 0.0, 1.0)
    near = a + t[:, None] * d
    return float(np.sqrt(((near - [x, y]) ** 2).sum(axis=1)).min())


def hit(words):
    """`visible` or `outline`: the answer, or raises when the point is too
    near the edge to judge."""
    at = words.index("at")
    x, y = float(words[at + 1]), float(words[at + 2])
    shapes = words[1:at] if words[0] == "visible" else words[2:at]
    figures, current = [], []
    for w in shapes + ["+"]:
        if w == "+":
            figures.append(figure_outline(current))
            current = []
        else:
            current.append(w)
    edge = min(distance(f, x, y) for f in figures)
    if words[0] == "visible":
        if edge < 0.05:
            raise ValueError("point on an edge")
        return sum(winding(f, x, y) for f in figures) != 0
    half = float(words[1]) / 2
    if abs(edge - half) < 0.05:
        raise ValueError("point on the outline's edge")
    return edge < half


def expected(words):
    if words[0] == "bounds":
        points = shape_points(words[1:])
        low, high = points.min(axis=0), points.max(axis=0)
        return np.array([low[0], low[1], high[0] - low[0], high[1] - low[1]])
    return shape_points(words).reshape(-1)


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    failures = 0
    for line in open(sys.argv[2]):
        if "|" not in line:
            continue
        recipe, numbers = line.split("|", 1)
        words = recipe.split()
        if words[0] in ("visible", "outline"):
            try:
                want = hit(words)
            except ValueError as error:
                failures += 1
                print("not judged (%s): %s" % (error, recipe.strip()))
                continue
            if numbers.strip() != ("true" if want else "false"):
                failures += 1
                print("mismatch: " + recipe.strip())
                print("  expected %s, got %s" % ("true" if want else "false", numbers.strip()))
            continue
        want = expected(words)
        got = np.array([float(w) for w in numbers.split()])
        scale = max(1.0, float(np.abs(want).max()) if want.size else 1.0)
        if got.shape != want.shape or not np.allclose(got, want, atol=1e-3 * scale):
            failures += 1
            print("mismatch: " + recipe.strip())
            print("  expected " + " ".join("%.4f" % v for v in want))
            print("  got      " + " ".join("%.4f" % v for v in got))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
