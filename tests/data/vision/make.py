"""Synthetic images for the image component tests, as binary PGM and PPM.

make.py OUTDIR
"""
import os
import sys

import numpy as np


def write_pnm(path, image):
    rows, cols = image.shape[:2]
    channels = 1 if image.ndim == 2 else image.shape[2]
    magic = b"P5" if channels == 1 else b"P6"
    if channels == 3:
        image = image[:, :, ::-1]  # files hold red, green, blue; images blue, green, red
    with open(path, "wb") as f:
        f.write(magic + b"\n%d %d\n255\n" % (cols, rows))
        f.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


def scene(rows, cols, seed):
    """Blocks, a disc and a ramp over mild noise: edges in every direction."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:rows, 0:cols]
    image = np.zeros((rows, cols, 3), np.float64)
    image[:, :, 0] = 40 + 150 * x / cols
    image[:, :, 1] = 60 + 100 * y / rows
    image[:, :, 2] = 90
    image[rows // 5:rows // 2, cols // 6:cols // 2] = (30, 200, 220)
    disc = (y - rows * 0.6) ** 2 + (x - cols * 0.7) ** 2 < (min(rows, cols) * 0.22) ** 2
    image[disc] = (230, 40, 60)
    image += rng.normal(0, 6, image.shape)
    return np.clip(np.rint(image), 0, 255).astype(np.uint8)


def discs(rows, cols):
    """Red discs of three sizes on grey, apart: blobs to count and to drop by area."""
    y, x = np.mgrid[0:rows, 0:cols]
    image = np.full((rows, cols, 3), 128, np.uint8)
    for cy, cx, r in ((20, 20, 8), (20, 70, 12), (60, 45, 16)):
        image[(y - cy) ** 2 + (x - cx) ** 2 <= r * r] = (20, 20, 230)
    return image


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    colour = scene(67, 101, 1)
    write_pnm(os.path.join(out, "scene.ppm"), colour)
    grey = np.rint(colour.astype(np.float64) @ [0.114, 0.587, 0.299]).astype(np.uint8)
    write_pnm(os.path.join(out, "scene.pgm"), grey)
    write_pnm(os.path.join(out, "square.ppm"), scene(64, 64, 2))
    write_pnm(os.path.join(out, "discs.ppm"), discs(84, 96))


main()
