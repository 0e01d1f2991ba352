#!/usr/bin/python3
"""The geometry of view drawings, computed from grid units, zoom and offsets
as the drawing components' rules state them, and checked against a PNG.

usage: draw_model.py check FIGURES PNG     pixel probes of every figure
       draw_model.py cairo FIGURES PNG     coverage of the filled figures against
                                        a cairo render of the same figures

FIGURES, one item a line; positions and sizes in grid units, colours AARRGGBB:
    view ZOOM XOFFSET YOFFSET           (pixels = grid x zoom - offset)
    background COLOUR
    fill X Y W H COLOUR                 a filled rectangle
    fillellipse X Y W H COLOUR
    fillrrect X Y W H CORNER COLOUR     corner arcs CORNER grid units across
    line X Y W H PEN COLOUR             from (X, Y) to (X + W, Y + H), pen width in grid units
    rect X Y W H PEN COLOUR             outline
    ellipse X Y W H PEN COLOUR          outline
    arc X Y W H START SWEEP PEN COLOUR  degrees, clockwise from +x
    dots X Y W H RADIUS BIPOLAR COLOUR V...
    graph X Y W H PEN BIPOLAR LOG CURVE FILL COLOUR V...
    palines X Y W H PEN BIPOLAR COLOUR X1 Y1 X2 Y2 ...
    text X Y W H FONTFILE TEXT...       centred both ways, one grid unit high
    lineargrad X Y W H ANGLE START END SHAPE   SHAPE rect or ellipse
    radialgrad X Y W H CENTRE SURROUND SHAPE
check: pixels 2 or more inside a filled figure have its colour; pixels on a
stroke's centre line carry ink; pixels 2 or more beyond every figure are the
background; a text's ink box lies within 2 pixels of the box PIL gives;
gradients have their end colours at the ends along the angle. Prints one
line per failure; exit status 1 when any.
"""
import math
import sys

import numpy as np
from PIL import Image, ImageFont


def load_argb(path):
    rgba = np.asarray(Image.open(path).convert("RGBA"), dtype=np.uint32)
    return (rgba[..., 3] << 24) | (rgba[..., 0] << 16) | (rgba[..., 1] << 8) | rgba[..., 2]


def channels(colour):
    return np.array([(colour >> s) & 0xFF for s in (24, 16, 8, 0)], dtype=np.float64)


class View:
    def __init__(self, zoom, x, y):
        self.zoom, self.x, self.y = zoom, x, y

    def rect(self, x, y, w, h):
        return x * self.zoom - self.x, y * self.zoom - self.y, w * self.zoom, h * self.zoom


# Signed distances of pixel centres (arrays) to figures, negative inside.

def rect_distance(px, py, x, y, w, h):
    x0, x1 = min(x, x + w), max(x, x + w)
    y0, y1 = min(y, y + h), max(y, y + h)
    dx = np.maximum(x0 - px, px - x1)
    dy = np.maximum(y0 - py, py - y1)
    outside = np.hypot(np.maximum(dx, 0), np.maximum(dy, 0))
    return np.where((dx > 0) | (dy > 0), outside, np.maximum(dx, dy))


def round_rect_distance(px, py, x, y, w, h, d):
    r = min(d / 2.0, w / 2.0, h / 2.0)
    inner = rect_distance(px, py, x + r, y + r, w - 2 * r, h - 2 * r)
    return inner - r


def ellipse_distance(px, py, x, y, w, h):
    a, b = w / 2.0, h / 2.0
    cx, cy = x + a, y + b
    k = np.hypot((px - cx) / a, (py - cy) / b)
    return (k - 1) * min(a, b)


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    length = vx * vx + vy * vy
    t = 0 if length == 0 else np.clip(((px - ax) * vx + (py - ay) * vy) / length, 0, 1)
    return np.hypot(px - (ax + t * vx), py - (ay + t * vy))


def polyline_distance(px, py, points, reach=None):
    """Distance to the polyline; with reach, only pixels within reach of a
    segment's box are measured (the rest read as infinitely far)."""
    best = np.full(px.shape, np.inf)
    if reach is None:
        for (ax, ay), (bx, by) in zip(points, points[1:]):
            best = np.minimum(best, segment_distance(px, py, ax, ay, bx, by))
        return best
    height, width = px.shape
    for (ax, ay), (bx, by) in zip(points, points[1:]):
        x0 = max(int(math.floor(min(ax, bx) - reach)), 0)
        x1 = min(int(math.ceil(max(ax, bx) + reach)) + 1, width)
        y0 = max(int(math.floor(min(ay, by) - reach)), 0)
        y1 = min(int(math.ceil(max(ay, by) + reach)) + 1, height)
        if x0 >= x1 or y0 >= y1:
            continue
        window = (slice(y0, y1), slice(x0, x1))
        best[window] = np.minimum(best[window], segment_distance(px[window], py[window], ax, ay, bx, by))
    return best


def polygon_distance(px, py, points):
    inside = np.zeros(px.shape, dtype=bool)
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        if ay == by:
            continue
        crosses = (ay > py) != (by > py)
        inside ^= crosses & (px < (bx - ax) * (py - ay) / (by - ay) + ax)
    edge = polyline_distance(px, py, points + [points[0]])
    return np.where(inside, -edge, edge)


def ellipse_arc_points(x, y, w, h, start, sweep, steps=720):
    a, b = w / 2.0, h / 2.0
    cx, cy = x + a, y + b
    points = []
    for i in range(steps + 1):
        # GDI+ angles are those of the ellipse's own circle, stretched.
        angle = math.radians(start + sweep * i / steps)
        t = math.atan2(math.sin(angle) / b, math.cos(angle) / a) if a and b else angle
        points.append((cx + a * math.cos(t), cy + b * math.sin(t)))
    return points


def graph_points(values, x, y, w, h, bipolar, log):
    n = len(values)
    points = []
    for i, v in enumerate(values):
        k = 0.0
        if i > 0:
            k = 1 + math.log2(i / (n - 1)) / 10 if log else i / (n - 1)
        vy = y + (1 - v) * h / 2 if bipolar else y + (1 - v) * h
        points.append((x + k * w, vy))
    return points


def cardinal_beziers(points, tension=0.5):
    """The cubic Bezier segments of a cardinal spline through the points."""
    segments = []
    n = len(points)
    for i in range(n - 1):
        p0 = points[max(i - 1, 0)]
        p1, p2 = points[i], points[i + 1]
        p3 = points[min(i + 2, n - 1)]
        c1 = (p1[0] + tension / 3 * (p2[0] - p0[0]), p1[1] + tension / 3 * (p2[1] - p0[1]))
        c2 = (p2[0] - tension / 3 * (p3[0] - p1[0]), p2[1] - tension / 3 * (p3[1] - p1[1]))
        segments.append((p1, c1, c2, p2))
    return segments


def flatten(segments, steps=32):
    points = [segments[0][0]]
    for p0, c1, c2, p3 in segments:
        for i in range(1, steps + 1):
            t = i / steps
            u = 1 - t
            points.append((u ** 3 * p0[0] + 3 * u * u * t * c1[0] + 3 * u * t * t * c2[0] + t ** 3 * p3[0],
                           u ** 3 * p0[1] + 3 * u * u * t * c1[1] + 3 * u * t * t * c2[1] + t ** 3 * p3[1]))
    return points


def text_box(rect, size, font_file, text):
    x, y, w, h = rect
    font = ImageFont.truetype(font_file, size)
    ascent, descent = font.getmetrics()
    width = font.getlength(text)
    # GDI+ lays a line out a small padding (em / 9) after its leading edge.
    left = x + (w - width) / 2 + size / 9.0
    top = y + (h - (ascent + descent)) / 2
    ink = font.getbbox(text)
    return left + ink[0], top + ink[1], left + ink[2], top + ink[3]


class Figure:
    """kind: 'fill' (distance < 0 is painted in colour), 'stroke' (centre
    line at distance 0, half width), 'text', 'gradient'."""

    def __init__(self, kind, name, colour=None, distance=None, half=0.0, path=None, extra=None):
        self.kind, self.name, self.colour = kind, name, colour
        self.distance, self.half, self.path, self.extra = distance, half, path, extra


def read_figures(path):
    view = View(8.0, 0.0, 0.0)
    background = None
    figures = []
    for line in open(path):
        words = line.split()
        if not words:
            continue
        kind, args, name = words[0], words[1:], line.strip()
        if kind == "view":
            view = View(*map(float, args[:3]))
            continue
        if kind == "background":
            background = int(args[0], 16)
            continue
        x, y, w, h = view.rect(*map(float, args[:4]))
        z = view.zoom
        if kind == "fill":
            figures.append(Figure("fill", name, int(args[4], 16), lambda px, py, r=(x, y, w, h): rect_distance(px, py, *r),
                                  path=("rect", (x, y, w, h))))
        elif kind == "fillellipse":
            figures.append(Figure("fill", name, int(args[4], 16),
                                  lambda px, py, r=(x, y, w, h): ellipse_distance(px, py, *r), path=("ellipse", (x, y, w, h))))
        elif kind == "fillrrect":
            d = float(args[4]) * z
            figures.append(Figure("fill", name, int(args[5], 16),
                                  lambda px, py, r=(x, y, w, h, d): round_rect_distance(px, py, *r),
                                  path=("rrect", (x, y, w, h, d))))
        elif kind == "line":
            points = [(x, y), (x + w, y + h)]
            figures.append(Figure("stroke", name, int(args[5], 16), half=float(args[4]) * z / 2, path=points))
        elif kind == "rect":
            points = [(x, y), (x + w, y), (x + w, y + h), (x, y + h), (x, y)]
            figures.append(Figure("stroke", name, int(args[5], 16), half=float(args[4]) * z / 2, path=points))
        elif kind == "ellipse":
            figures.append(Figure("stroke", name, int(args[5], 16), half=float(args[4]) * z / 2,
                                  path=ellipse_arc_points(x, y, w, h, 0, 360)))
        elif kind == "arc":
            start, sweep = float(args[4]), float(args[5])
            figures.append(Figure("stroke", name, int(args[7], 16), half=float(args[6]) * z / 2,
                                  path=ellipse_arc_points(x, y, w, h, start, sweep)))
        elif kind == "dots":
            radius, bipolar, colour = float(args[4]) * z, args[5] == "1", int(args[6], 16)
            values = [float(v) for v in args[7:]]
            n = len(values)
            for i, v in enumerate(values):
                cx = x + i / (n - 1) * w
                cy = y + (1 - v) * h / 2 if bipolar else y + (1 - v) * h
                box = (cx - radius, cy - radius, 2 * radius, 2 * radius)
                figures.append(Figure("fill", f"{name} dot {i}", colour,
                                      lambda px, py, r=box: ellipse_distance(px, py, *r), path=("ellipse", box)))
        elif kind == "graph":
            half = float(args[4]) * z / 2
            bipolar, log, curve, fill = args[5] == "1", args[6] == "1", args[7] == "1", int(args[8])
            colour = int(args[9], 16)
            values = [float(v) for v in args[10:]]
            points = graph_points(values, x, y, w, h, bipolar, log)
            line = flatten(cardinal_beziers(points)) if curve else points
            figures.append(Figure("stroke", name, colour, half=half, path=line))
            if fill == 1:
                base = y + h / 2 if bipolar else y + h
                region = [(x, base)] + line + [(line[-1][0], base)]
                figures.append(Figure("fill", f"{name} fill", colour,
                                      lambda px, py, p=region: polygon_distance(px, py, p), path=("polygon", region)))
        elif kind == "palines":
            half, bipolar, colour = float(args[4]) * z / 2, args[5] == "1", int(args[6], 16)
            coords = [float(v) for v in args[7:]]
            points = []
            for xv, yv in zip(coords[0::2], coords[1::2]):
                if bipolar:
                    points.append((x + (1 + xv) * w / 2, y + (1 - yv) * h / 2))
                else:
                    points.append((x + xv * w, y + (1 - yv) * h))
            figures.append(Figure("stroke", name, colour, half=half, path=points))
        elif kind == "text":
            figures.append(Figure("text", name, extra=text_box((x, y, w, h), int(round(z)), args[4], " ".join(args[5:]))))
        elif kind == "lineargrad":
            shape = args[7]
            distance = (lambda px, py, r=(x, y, w, h): ellipse_distance(px, py, *r)) if shape == "ellipse" else \
                (lambda px, py, r=(x, y, w, h): rect_distance(px, py, *r))
            figures.append(Figure("gradient", name, distance=distance,
                                  extra=((x - 1, y - 1, w + 2, h + 2), float(args[4]), int(args[5], 16), int(args[6], 16))))
        elif kind == "radialgrad":
            shape = args[6]
            distance = (lambda px, py, r=(x, y, w, h): ellipse_distance(px, py, *r)) if shape == "ellipse" else \
                (lambda px, py, r=(x, y, w, h): rect_distance(px, py, *r))
            figures.append(Figure("radial", name, distance=distance,
                                  extra=((x, y, w, h), int(args[4], 16), int(args[5], 16))))
        else:
            raise SystemExit(f"unknown figure line: {name}")
    return background, figures


def first(mask):
    wy, wx = np.argwhere(mask)[0]
    return wx, wy


def check(figures_path, png_path):
    background, figures = read_figures(figures_path)
    pixels = load_argb(png_path)
    height, width = pixels.shape
    ys, xs = np.mgrid[0:height, 0:width]
    px, py = xs + 0.5, ys + 0.5
    failures = []
    near_any = np.zeros((height, width), dtype=bool)
    for f in figures:
        if f.kind == "fill":
            d = f.distance(px, py)
            wrong = (d <= -2) & (pixels != f.colour)
            if wrong.any():
                wx, wy = first(wrong)
                failures.append(f"{f.name}: inside pixel ({wx}, {wy}) is {pixels[wy, wx]:08X}")
            near_any |= d < 2
        elif f.kind == "stroke":
            d = polyline_distance(px, py, f.path, f.half + 3)
            centre = (d <= 0.5) & (px >= 0) & (px < width) & (py >= 0) & (py < height)
            if background is not None and centre.any():
                # Thin strokes land on whole pixels: ink within one pixel of the centre line.
                ink = pixels != background
                padded = np.pad(ink, 1)
                near_ink = np.zeros_like(ink)
                for dy in (0, 1, 2):
                    for dx in (0, 1, 2):
                        near_ink |= padded[dy:dy + height, dx:dx + width]
                bare = centre & ~near_ink
                # Pen ends may round off: allow a couple of bare centre pixels.
                if bare.sum() > 2:
                    wx, wy = first(bare)
                    failures.append(f"{f.name}: {bare.sum()} bare centre-line pixels, e.g. ({wx}, {wy})")
            near_any |= d < f.half + 2
        elif f.kind == "text":
            left, top, right, bottom = f.extra
            box = (px > left - 4) & (px < right + 4) & (py > top - 4) & (py < bottom + 4)
            near_any |= box
            found = np.argwhere(box & (pixels != background))
            if len(found) == 0:
                failures.append(f"{f.name}: no ink")
                continue
            ink = (found[:, 1].min(), found[:, 0].min(), found[:, 1].max() + 1, found[:, 0].max() + 1)
            if any(abs(a - b) > 2 for a, b in zip(ink, f.extra)):
                failures.append(f"{f.name}: ink box {ink} but expected about "
                                f"({left:.1f}, {top:.1f}, {right:.1f}, {bottom:.1f})")
        elif f.kind == "gradient":
            (gx, gy, gw, gh), angle, start, end = f.extra
            d = f.distance(px, py)
            inside = d <= -2
            near_any |= d < 2
            ux, uy = math.cos(math.radians(angle)), math.sin(math.radians(angle))
            corners = [gx * ux + gy * uy, (gx + gw) * ux + gy * uy, gx * ux + (gy + gh) * uy, (gx + gw) * ux + (gy + gh) * uy]
            low, high = min(corners), max(corners)
            t = (px * ux + py * uy - low) / (high - low)
            for name, band, colour in (("start", t < 0.15, start), ("end", t > 0.85, end)):
                mask = inside & band
                if not mask.any():
                    failures.append(f"{f.name}: no pixels at the {name}")
                    continue
                got = np.array([((pixels[mask] >> s) & 0xFF).mean() for s in (24, 16, 8, 0)])
                want = channels(start) + (channels(end) - channels(start)) * t[mask].mean()
                if np.abs(got - want).max() > 24:
                    failures.append(f"{f.name}: {name} colour {got.round()} but expected about {want.round()} ({colour:08X} end)")
        elif f.kind == "radial":
            (rx, ry, rw, rh), centre, surround = f.extra
            d = f.distance(px, py)
            near_any |= d < 2
            # Colours blend linearly from the centre out to the outline.
            k = np.hypot((px - rx - rw / 2) / (rw / 2), (py - ry - rh / 2) / (rh / 2))
            middle = k < 0.15
            got = np.array([((pixels[middle] >> s) & 0xFF).mean() for s in (24, 16, 8, 0)])
            want = channels(centre) + (channels(surround) - channels(centre)) * k[middle].mean()
            if np.abs(got - want).max() > 24:
                failures.append(f"{f.name}: centre {got.round()} but expected about {want.round()}")
            edge = (d <= -1) & (d > -3)
            got = np.array([((pixels[edge] >> s) & 0xFF).mean() for s in (24, 16, 8, 0)])
            if np.abs(got - channels(surround)).max() > 48:
                failures.append(f"{f.name}: edge {got.round()} but expected about {channels(surround)}")
    if background is not None:
        wrong = ~near_any & (pixels != background)
        if wrong.any():
            wx, wy = first(wrong)
            failures.append(f"background pixel ({wx}, {wy}) is {pixels[wy, wx]:08X}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def cairo_coverage(figures_path, png_path):
    import cairo

    background, figures = read_figures(figures_path)
    pixels = load_argb(png_path)
    height, width = pixels.shape
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width, height)
    context = cairo.Context(surface)
    context.set_source_rgba(1, 1, 1, 1)
    for f in figures:
        if f.kind == "fill":
            shape, args = f.path
            if shape == "rect":
                context.rectangle(*args)
            elif shape == "ellipse":
                x, y, w, h = args
                context.save()
                context.translate(x + w / 2, y + h / 2)
                context.scale(w / 2, h / 2)
                context.arc(0, 0, 1, 0, 2 * math.pi)
                context.restore()
            elif shape == "rrect":
                x, y, w, h, d = args
                r = d / 2
                context.new_sub_path()
                context.arc(x + r, y + r, r, math.pi, 1.5 * math.pi)
                context.arc(x + w - r, y + r, r, 1.5 * math.pi, 2 * math.pi)
                context.arc(x + w - r, y + h - r, r, 0, 0.5 * math.pi)
                context.arc(x + r, y + h - r, r, 0.5 * math.pi, math.pi)
                context.close_path()
            elif shape == "polygon":
                context.move_to(*args[0])
                for point in args[1:]:
                    context.line_to(*point)
                context.close_path()
            context.fill()
        elif f.kind == "stroke":
            context.set_line_width(2 * f.half)
            context.move_to(*f.path[0])
            for point in f.path[1:]:
                context.line_to(*point)
            context.stroke()
    surface.flush()
    alpha = np.ndarray((height, surface.get_stride() // 4), dtype=np.uint32, buffer=surface.get_data())[:, :width] >> 24
    theirs = alpha >= 128
    ours = pixels != background
    union = (theirs | ours).sum()
    overlap = (theirs & ours).sum() / union if union else 1.0
    print(f"overlap {overlap:.4f}")
    return 0 if overlap >= 0.97 else 1


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 4 and sys.argv[1] == "cairo":
        return cairo_coverage(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
