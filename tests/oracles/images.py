#!/usr/bin/python3
"""Judges image files the bitmap components wrote, and SVG renders, with
tools of their own: ImageMagick's identify, PIL and rsvg-convert.

usage: images.py check FILE FORMAT WIDTH HEIGHT REFERENCE TOLERANCE
           FILE must read, in identify and in PIL, as FORMAT (PNG, BMP, JPEG,
           GIF, TIFF) of WIDTH x HEIGHT; its pixels (RGBA) must equal those
           of the REFERENCE image within TOLERANCE per channel. A TOLERANCE
           ending in "i" compares only pixels whose reference colour is the
           same 2 pixels all around (lossy encoders blur colour edges).
       images.py svg SVG PNG
           renders SVG with rsvg-convert at the size of PNG; the coverages
           (alpha) must overlap by 95 % or more (the sum of the smaller over
           the sum of the larger coverage of each pixel), and at interior probes (opaque in both, 3 pixels from
           any edge of either mask, where the reference's colour is the same
           all around) the colours must agree within 12. GDI+ puts pixel
           centres on whole coordinates, SVG renderers half a pixel further
           on, so the reference is drawn shifted by half a pixel down and
           right to meet GDI+'s grid.
Prints one line per failure; exit status 1 when any.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
from PIL import Image

SVG_NS = "http://www.w3.org/2000/svg"
PIL_FORMATS = {"PNG": "PNG", "BMP": "BMP", "JPEG": "JPEG", "GIF": "GIF", "TIFF": "TIFF"}


def check(path, fmt, width, height, reference, tolerance):
    interior = tolerance.endswith("i")
    tolerance = int(tolerance.rstrip("i"))
    failures = []
    out = subprocess.run(["identify", "-format", "%m %w %h\n", path], capture_output=True, text=True)
    first = out.stdout.splitlines()[0].split() if out.returncode == 0 and out.stdout else []
    # identify names a BMP with a 40-byte header BMP3.
    if first[:1] == ["BMP3"]:
        first[0] = "BMP"
    if first != [fmt, str(width), str(height)]:
        failures.append(f"identify: {out.stdout.strip() or out.stderr.strip()} (want {fmt} {width} {height})")
    image = Image.open(path)
    if image.format != PIL_FORMATS[fmt] or image.size != (width, height):
        failures.append(f"PIL: {image.format} {image.size}")
    got = np.asarray(image.convert("RGBA"), dtype=np.int32)
    want = np.asarray(Image.open(reference).convert("RGBA"), dtype=np.int32)
    if got.shape != want.shape:
        failures.append(f"pixels: shape {got.shape} against {want.shape}")
    else:
        difference = np.abs(got - want)
        if interior:
            difference = difference[uniform(want, 2)]
        worst = int(difference.max()) if difference.size else 0
        if worst > tolerance:
            failures.append(f"pixels: differ by up to {worst} (tolerance {tolerance})")
    return failures


def erode(mask, steps):
    inner = mask.copy()
    for _ in range(steps):
        shrunk = inner.copy()
        shrunk[1:, :] &= inner[:-1, :]
        shrunk[:-1, :] &= inner[1:, :]
        shrunk[:, 1:] &= inner[:, :-1]
        shrunk[:, :-1] &= inner[:, 1:]
        shrunk[0, :] = shrunk[-1, :] = False
        shrunk[:, 0] = shrunk[:, -1] = False
        inner = shrunk
    return inner


def shifted_by_half_a_pixel(svg_path, width, height, out_path):
    ET.register_namespace("", SVG_NS)
    ET.register_namespace("xlink", "http://www.w3.org/1999/xlink")
    tree = ET.parse(svg_path)
    root = tree.getroot()
    scale_x = scale_y = 1.0
    if root.get("viewBox"):
        box = [float(v) for v in root.get("viewBox").replace(",", " ").split()]
        scale_x, scale_y = box[2] / width, box[3] / height
    group = ET.Element("{%s}g" % SVG_NS, {"transform": "translate(%g %g)" % (0.5 * scale_x, 0.5 * scale_y)})
    for child in list(root):
        if child.tag != "{%s}defs" % SVG_NS:
            root.remove(child)
            group.append(child)
    root.append(group)
    tree.write(out_path)


def uniform(image, radius):
    """Pixels whose colour equals (within 2) every pixel within the radius."""
    height, width = image.shape[:2]
    result = np.ones((height, width), dtype=bool)
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            moved = np.roll(np.roll(image, dy, axis=0), dx, axis=1)
            result &= np.abs(moved - image).max(axis=2) <= 2
    return result


def svg(svg_path, png_path):
    ours = np.asarray(Image.open(png_path).convert("RGBA"), dtype=np.int32)
    height, width = ours.shape[:2]
    with tempfile.TemporaryDirectory() as folder:
        theirs_path = os.path.join(folder, "reference.png")
        shifted = os.path.join(folder, "shifted.svg")
        shifted_by_half_a_pixel(svg_path, width, height, shifted)
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", theirs_path, shifted], check=True)
        theirs = np.asarray(Image.open(theirs_path).convert("RGBA"), dtype=np.int32)
    failures = []
    mine = ours[..., 3] >= 128
    reference = theirs[..., 3] >= 128
    larger = np.maximum(ours[..., 3], theirs[..., 3]).sum()
    overlap = np.minimum(ours[..., 3], theirs[..., 3]).sum() / larger if larger else 1.0
    if overlap < 0.95:
        failures.append(f"coverage overlap {overlap:.3f} below 0.95")
    probes = erode(mine & (ours[..., 3] == 255), 3) & erode(reference & (theirs[..., 3] == 255), 3)
    probes &= uniform(theirs, 2)
    if not probes.any():
        failures.append("no interior probes")
    difference = np.abs(ours[..., :3] - theirs[..., :3]).max(axis=2)
    bad = probes & (difference > 12)
    if bad.any():
        y, x = np.argwhere(bad)[0]
        failures.append(f"{np.count_nonzero(bad)} interior probes differ, first at ({x}, {y}): "
                        f"{ours[y, x].tolist()} against {theirs[y, x].tolist()}")
    return failures


def main():
    if sys.argv[1] == "check":
        failures = check(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6], sys.argv[7])
    else:
        failures = svg(sys.argv[2], sys.argv[3])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
