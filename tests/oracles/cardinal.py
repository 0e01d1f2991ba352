#!/usr/bin/python3
"""Cardinal splines as links are drawn through them, to judge a link's curve.

    cardinal.py check FILE

FILE holds cases, each a `case` line followed by what our code answered:

    case TENSION PEN x0 y0 x1 y1 ...   the points the link passes, the hit
                                      pen's width
    flat x y x y ...                  our flattened path
    bounds x y w h                    our bounds of the curve
    hit X Y SEGMENT                   our first segment under the pen at
                                      (X, Y), -1 for none

The spline: segment i from P[i] to P[i+1] is the cubic Bezier with control
points P[i] + t/3 (P[i+1] - P[i-1]) and P[i+1] - t/3 (P[i+2] - P[i]), the end
points standing in for their missing neighbours. Its bounds are the box of
every Bezier point, control points included. Judged:

  - every flattened point, and the middle of every flattened chord, lies
    within 0.25 of the curve;
  - the bounds within 0.5;
  - the segment hit agrees with the segment distances under a pen with flat
    caps (a point is covered where a line square to the curve through it
    meets the curve within half the pen), except where a point lies within
    0.5 of the pen's edge or of a cap.

Prints one line per disagreement and exits 1 when there is any.
"""

import math
import sys

STEPS = 400


def beziers(points, tension):
    n = len(points)
    result = []
    for i in range(n - 1):
        before = points[max(i - 1, 0)]
        a = points[i]
        b = points[i + 1]
        after = points[min(i + 2, n - 1)]
        c1 = (a[0] + tension / 3 * (b[0] - before[0]), a[1] + tension / 3 * (b[1] - before[1]))
        c2 = (b[0] - tension / 3 * (after[0] - a[0]), b[1] - tension / 3 * (after[1] - a[1]))
        result.append((a, c1, c2, b))
    return result


def sample(bezier):
    p0, p1, p2, p3 = bezier
    out = []
    for k in range(STEPS + 1):
        t = k / STEPS
        u = 1 - t
        w = (u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t)
        out.append((w[0] * p0[0] + w[1] * p1[0] + w[2] * p2[0] + w[3] * p3[0],
                    w[0] * p0[1] + w[1] * p1[1] + w[2] * p2[1] + w[3] * p3[1]))
    return out


def distance_to_polyline(p, line):
    best = math.inf
    for a, b in zip(line, line[1:]):
        ex, ey = b[0] - a[0], b[1] - a[1]
        length = ex * ex + ey * ey
        t = 0.0 if length == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / length))
        dx, dy = p[0] - a[0] - t * ex, p[1] - a[1] - t * ey
        best = min(best, math.hypot(dx, dy))
    return best


def tangent(bezier, t):
    p0, p1, p2, p3 = bezier
    u = 1 - t
    w = (-3 * u * u, 3 * u * u - 6 * u * t, 6 * u * t - 3 * t * t, 3 * t * t)
    return (w[0] * p0[0] + w[1] * p1[0] + w[2] * p2[0] + w[3] * p3[0],
            w[0] * p0[1] + w[1] * p1[1] + w[2] * p2[1] + w[3] * p3[1])


def pen_distance(p, bezier, line, half):
    """The distance from p to the curve as a pen with flat caps covers it:
    the pen lays a stroke square to the curve at every point, so p is covered
    at the distance of the nearest curve point whose square line passes
    through p (None when none does), interpolated between samples. A point
    within 0.5 of the square line at either end, beside the curve, is
    ambiguous."""
    along = []
    for k, c in enumerate(line):
        tx, ty = tangent(bezier, k / STEPS)
        length = math.hypot(tx, ty)
        along.append(None if length == 0 else ((p[0] - c[0]) * tx + (p[1] - c[1]) * ty) / length)
    best = None
    known = [(k, a) for k, a in enumerate(along) if a is not None]
    for (i, a), (j, b) in zip(known, known[1:]):
        if (a <= 0) == (b <= 0) and a != 0:
            continue
        f = a / (a - b) if a != b else 0.0
        c = (line[i][0] + f * (line[j][0] - line[i][0]), line[i][1] + f * (line[j][1] - line[i][1]))
        d = math.hypot(p[0] - c[0], p[1] - c[1])
        best = d if best is None else min(best, d)
    ambiguous = False
    for end, a in ((line[0], known[0][1]), (line[-1], known[-1][1])):
        if abs(a) < 0.5 and math.hypot(p[0] - end[0], p[1] - end[1]) < half + 0.5:
            ambiguous = True
    return best, ambiguous


def pairs(numbers):
    return [(numbers[i], numbers[i + 1]) for i in range(0, len(numbers) - 1, 2)]


def judge(case, lines, failures):
    words = case.split()
    tension, pen = float(words[1]), float(words[2])
    points = pairs([float(w) for w in words[3:]])
    curves = beziers(points, tension)
    segments = [sample(c) for c in curves]
    whole = [p for s in segments for p in s]
    label = case[:60]
    for line in lines:
        kind, *rest = line.split()
        values = [float(v) for v in rest]
        if kind == 'flat':
            flat = pairs(values)
            checks = flat + [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(flat, flat[1:])]
            for p in checks:
                d = distance_to_polyline(p, whole)
                if d > 0.25:
                    failures.append(f'{label}: flattened point {p} lies {d:.3f} off the curve')
                    break
        elif kind == 'bounds':
            xs = [p[0] for c in curves for p in c]
            ys = [p[1] for c in curves for p in c]
            expected = (min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys))
            if any(abs(a - b) > 0.5 for a, b in zip(values, expected)):
                failures.append(f'{label}: bounds {values}, expected {expected}')
        elif kind == 'hit':
            x, y, ours = values[0], values[1], int(values[2])
            judged = [pen_distance((x, y), c, s, pen / 2) for c, s in zip(curves, segments)]
            if any(a or (d is not None and abs(d - pen / 2) < 0.5) for d, a in judged):
                continue
            distances = [math.inf if d is None else d for d, _ in judged]
            expected = next((k for k, d in enumerate(distances) if d <= pen / 2), -1)
            if ours != expected:
                failures.append(f'{label}: hit at ({x}, {y}) gave {ours}, expected {expected} '
                                f'(distances {[round(d, 2) for d in distances]})')


def main():
    if len(sys.argv) != 3 or sys.argv[1] != 'check':
        print(__doc__)
        return 2
    failures = []
    case, lines = None, []
    with open(sys.argv[2]) as f:
        for raw in f:
            line = raw.strip()
            if not line:
                continue
            if line.startswith('case '):
                if case:
                    judge(case, lines, failures)
                case, lines = line, []
            else:
                lines.append(line)
    if case:
        judge(case, lines, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
