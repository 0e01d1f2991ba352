#!/usr/bin/python3
"""Pixel probes for drawing tests: checks a PNG against shapes whose geometry
is computed here from the drawing helpers' formulas.

usage: pixels.py check FIGURES PNG
       pixels.py probe PNG X Y          prints the pixel as AARRGGBB
       pixels.py bbox PNG AARRGGBB      prints the box of pixels not of that colour

FIGURES holds one shape a line (colours as AARRGGBB, numbers in pixels):
    background COLOUR
    roundrect X Y W H D SQUARE COLOUR   (SQUARE 1: square bottom-left corner)
    arrow X Y W H DIRECTION HEAD SHAFT COLOUR
    fill X Y W H COLOUR                 (a plain rectangle, e.g. a dimmed image)
    text X Y HALIGN VALIGN SIZE FONTFILE TEXT...
    near X Y COLOUR OVER TOLERANCE NAME...  (the pixel at X, Y is COLOUR drawn
                                         over OVER, each channel within TOLERANCE)
    area X Y W H COLOUR NAME...         (every pixel of the rectangle is COLOUR)
    count X Y W H COLOUR TOLERANCE MIN MAX NAME...  (MIN to MAX pixels of the
                                         rectangle are COLOUR, each channel within
                                         TOLERANCE: ink of text, hatched lines)
Pixels two or more from a shape's edge must be exactly the fill colour inside
and exactly the background outside every shape; a text's ink box must lie
within 2 pixels of the box PIL draws with the same font file and pixel size.
Prints one line per failure; exit status 1 when any.
"""
import math
import sys

import numpy as np
from PIL import Image, ImageFont


def load_argb(path):
    image = Image.open(path).convert("RGBA")
    rgba = np.asarray(image, dtype=np.uint32)
    return (rgba[..., 3] << 24) | (rgba[..., 0] << 16) | (rgba[..., 1] << 8) | rgba[..., 2]


def round_rect_distance(px, py, x, y, w, h, d, square):
    """Signed distance of a point to the rounded rectangle (negative inside)."""
    r = d / 2.0
    # Each corner with the side of the rectangle it lies on.
    corners = [(x + r, y + r, -1, -1, True), (x + w - r, y + r, 1, -1, True), (x + w - r, y + h - r, 1, 1, True),
               (x + r, y + h - r, -1, 1, not square)]
    for cx, cy, side_x, side_y, rounded in corners:
        if not rounded:
            continue
        if (px - cx) * side_x > 0 and (py - cy) * side_y > 0:
            return math.hypot(px - cx, py - cy) - r
    dx = max(x - px, px - (x + w))
    dy = max(y - py, py - (y + h))
    if dx > 0 or dy > 0:
        return math.hypot(max(dx, 0), max(dy, 0))
    return max(dx, dy)


def arrow_points(x, y, w, h, direction, head, shaft):
    if direction in (1, 4):
        b = h / 2
        local = [(0, (1 - shaft) * b), ((1 - head) * w, (1 - shaft) * b), ((1 - head) * w, 0), (w, b),
                 ((1 - head) * w, h), ((1 - head) * w, (1 + shaft) * b), (0, (1 + shaft) * b)]
    else:
        b = w / 2
        local = [((1 - shaft) * b, 0), ((1 - shaft) * b, (1 - head) * h), (0, (1 - head) * h), (b, h),
                 (w, (1 - head) * h), ((1 + shaft) * b, (1 - head) * h), ((1 + shaft) * b, 0)]
    if direction in (1, 2):
        return [(x + w - px, y + h - py) for px, py in local]
    return [(x + px, y + py) for px, py in local]


def polygon_distance(px, py, points):
    inside = False
    best = float("inf")
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        if (ay > py) != (by > py) and px < (bx - ax) * (py - ay) / (by - ay) + ax:
            inside = not inside
        vx, vy = bx - ax, by - ay
        length = vx * vx + vy * vy
        t = 0 if length == 0 else max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / length))
        best = min(best, math.hypot(px - (ax + t * vx), py - (ay + t * vy)))
    return -best if inside else best


def text_box(x, y, halign, valign, size, font_file, text):
    """The ink box of the text anchored at the point as GDI+ aligns it: the
    line box (advance width by ascent plus descent) placed by the alignments,
    the glyphs starting a small padding (em / 9) inside its leading edge."""
    font = ImageFont.truetype(font_file, size)
    ascent, descent = font.getmetrics()
    width = font.getlength(text)
    height = ascent + descent
    left = x - width * {0: 0.0, 1: 0.5, 2: 1.0}[halign] + size / 9.0
    top = y - height * {0: 0.0, 1: 0.5, 2: 1.0}[valign]
    ink = font.getbbox(text)  # relative to the top of the line (ascender)
    return left + ink[0], top + ink[1], left + ink[2], top + ink[3]


def composite(colour, over):
    """A straight-alpha colour drawn over another, as AARRGGBB."""
    alpha = (colour >> 24) / 255.0
    result = 0
    for shift in (24, 16, 8, 0):
        top = (colour >> shift) & 0xFF if shift else colour & 0xFF
        under = (over >> shift) & 0xFF
        if shift == 24:
            value = round(255 * (alpha + (under / 255.0) * (1 - alpha)))
        else:
            value = round(top * alpha + under * (1 - alpha))
        result |= value << shift
    return result


def channels_within(a, b, tolerance):
    return all(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) <= tolerance for s in (24, 16, 8, 0))


def check(figures_path, png_path):
    pixels = load_argb(png_path)
    height, width = pixels.shape
    background = None
    shapes = []
    texts = []
    probes = []
    areas = []
    counts = []
    with open(figures_path) as figures:
        for line in figures:
            words = line.split()
            if not words:
                continue
            kind = words[0]
            if kind == "background":
                background = int(words[1], 16)
            elif kind == "roundrect":
                x, y, w, h, d = map(float, words[1:6])
                square = words[6] == "1"
                shapes.append((lambda px, py, a=(x, y, w, h, d, square): round_rect_distance(px, py, *a),
                               int(words[7], 16), line.strip()))
            elif kind == "arrow":
                x, y, w, h = map(float, words[1:5])
                points = arrow_points(x, y, w, h, int(words[5]), float(words[6]), float(words[7]))
                shapes.append((lambda px, py, p=points: polygon_distance(px, py, p), int(words[8], 16), line.strip()))
            elif kind == "fill":
                x, y, w, h = map(float, words[1:5])
                shapes.append((lambda px, py, a=(x, y, w, h): round_rect_distance(px, py, *a, 0, False),
                               int(words[5], 16), line.strip()))
            elif kind == "near":
                x, y = int(words[1]), int(words[2])
                expected = composite(int(words[3], 16), int(words[4], 16))
                probes.append((x, y, expected, int(words[5]), " ".join(words[6:])))
            elif kind == "area":
                x, y, w, h = map(int, words[1:5])
                areas.append((x, y, w, h, int(words[5], 16), " ".join(words[6:])))
            elif kind == "count":
                x, y, w, h = map(int, words[1:5])
                counts.append((x, y, w, h, int(words[5], 16), int(words[6]), int(words[7]), int(words[8]),
                               " ".join(words[9:])))
            elif kind == "text":
                x, y = float(words[1]), float(words[2])
                box = text_box(x, y, int(words[3]), int(words[4]), int(words[5]), words[6], " ".join(words[7:]))
                texts.append((box, line.strip()))
    failures = []
    for x, y, expected, tolerance, name in probes:
        if not (0 <= x < width and 0 <= y < height):
            failures.append(f"{name}: ({x}, {y}) lies outside the picture")
        elif not channels_within(int(pixels[y, x]), expected, tolerance):
            failures.append(f"{name}: pixel ({x}, {y}) is {int(pixels[y, x]):08X}, expected about {expected:08X}")
    for x, y, w, h, colour, name in areas:
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
            failures.append(f"{name}: ({x}, {y}, {w}, {h}) lies outside the picture")
            continue
        region = pixels[y:y + h, x:x + w]
        wrong = np.argwhere(region != colour)
        if len(wrong):
            wy, wx = wrong[0]
            failures.append(f"{name}: pixel ({x + wx}, {y + wy}) is {int(region[wy, wx]):08X}, expected {colour:08X}")
    for x, y, w, h, colour, tolerance, least, most, name in counts:
        if x < 0 or y < 0 or w <= 0 or h <= 0 or x + w > width or y + h > height:
            failures.append(f"{name}: ({x}, {y}, {w}, {h}) lies outside the picture")
            continue
        region = pixels[y:y + h, x:x + w]
        found = sum(1 for value in region.flat if channels_within(int(value), colour, tolerance))
        if not least <= found <= most:
            failures.append(f"{name}: {found} pixels of about {colour:08X} in ({x}, {y}, {w}, {h}), "
                            f"expected {least} to {most}")
    if not shapes and not texts and background is None:
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    ys, xs = np.mgrid[0:height, 0:width]
    centres_x = xs + 0.5
    centres_y = ys + 0.5
    far_from_all = np.ones((height, width), dtype=bool)
    text_area = np.zeros((height, width), dtype=bool)
    for (left, top, right, bottom), _ in texts:
        text_area |= (centres_x > left - 4) & (centres_x < right + 4) & (centres_y > top - 4) & (centres_y < bottom + 4)
    for distance, colour, name in shapes:
        d = np.vectorize(distance)(centres_x, centres_y)
        inner = d <= -2
        wrong = inner & (pixels != colour)
        if wrong.any():
            wy, wx = np.argwhere(wrong)[0]
            failures.append(f"{name}: inside pixel ({wx}, {wy}) is {pixels[wy, wx]:08X}")
        far_from_all &= d >= 2
    if background is not None:
        wrong = far_from_all & ~text_area & (pixels != background)
        if wrong.any():
            wy, wx = np.argwhere(wrong)[0]
            failures.append(f"background pixel ({wx}, {wy}) is {pixels[wy, wx]:08X}")
    for (left, top, right, bottom), name in texts:
        region = text_area & (pixels != background)
        near = region & (centres_x > left - 4) & (centres_x < right + 4) & (centres_y > top - 4) & (centres_y < bottom + 4)
        found = np.argwhere(near)
        if len(found) == 0:
            failures.append(f"{name}: no ink")
            continue
        ink = (found[:, 1].min(), found[:, 0].min(), found[:, 1].max() + 1, found[:, 0].max() + 1)
        expected = (left, top, right, bottom)
        if any(abs(a - b) > 2 for a, b in zip(ink, expected)):
            failures.append(f"{name}: ink box {ink} but expected about "
                            f"({expected[0]:.1f}, {expected[1]:.1f}, {expected[2]:.1f}, {expected[3]:.1f})")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "check":
        return check(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 5 and sys.argv[1] == "probe":
        print(f"{load_argb(sys.argv[2])[int(sys.argv[4]), int(sys.argv[3])]:08X}")
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "bbox":
        pixels = load_argb(sys.argv[2])
        found = np.argwhere(pixels != int(sys.argv[3], 16))
        if len(found) == 0:
            print("empty")
        else:
            print(found[:, 1].min(), found[:, 0].min(), found[:, 1].max() + 1, found[:, 0].max() + 1)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
