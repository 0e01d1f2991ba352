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


def moving(rows, cols, frames, box, step, still_after):
    """A bright box moving right on dark noise, then standing still."""
    rng = np.random.default_rng(3)
    background = np.clip(rng.normal(30, 4, (rows, cols, 3)), 0, 255)
    images = []
    for n in range(frames):
        image = background.copy()
        x = 10 + step * min(n, still_after)
        image[20:20 + box[0], x:x + box[1]] = (200, 220, 240)
        images.append(np.rint(image).astype(np.uint8))
    return images


def tracked(rows, cols, frames):
    """A saturated orange ellipse drifting and turning over a grey ramp."""
    y, x = np.mgrid[0:rows, 0:cols]
    images = []
    for n in range(frames):
        image = np.zeros((rows, cols, 3), np.uint8)
        image[:, :, :] = (60 + 80 * x / cols)[:, :, None].astype(np.uint8)
        cx, cy = 40 + 4 * n, 50 + 2 * n
        a = np.deg2rad(10 * n)
        u = (x - cx) * np.cos(a) + (y - cy) * np.sin(a)
        v = -(x - cx) * np.sin(a) + (y - cy) * np.cos(a)
        image[(u / 18.0) ** 2 + (v / 10.0) ** 2 <= 1] = (20, 120, 240)
        images.append(image)
    return images


def face(size):
    """A drawn grey face on a light square: a frontal face cascade finds it."""
    import cv2
    image = np.full((size, size), 230, np.uint8)
    c = size // 2
    cv2.ellipse(image, (c, c), (int(size * .3), int(size * .4)), 0, 0, 360, 170, -1)
    for dx in (-1, 1):
        cv2.ellipse(image, (c + dx * int(size * .12), c - int(size * .08)), (int(size * .07), int(size * .035)),
                    0, 0, 360, 30, -1)
        cv2.line(image, (c + dx * int(size * .05), c - int(size * .16)), (c + dx * int(size * .2), c - int(size * .16)),
                 60, max(1, size // 40))
    cv2.ellipse(image, (c, c + int(size * .05)), (int(size * .03), int(size * .08)), 0, 0, 360, 140, -1)
    cv2.ellipse(image, (c, c + int(size * .22)), (int(size * .1), int(size * .03)), 0, 0, 360, 70, -1)
    return cv2.GaussianBlur(image, (5, 5), 1.5)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    colour = scene(67, 101, 1)
    write_pnm(os.path.join(out, "scene.ppm"), colour)
    grey = np.rint(colour.astype(np.float64) @ [0.114, 0.587, 0.299]).astype(np.uint8)
    write_pnm(os.path.join(out, "scene.pgm"), grey)
    write_pnm(os.path.join(out, "square.ppm"), scene(64, 64, 2))
    write_pnm(os.path.join(out, "discs.ppm"), discs(84, 96))
    for n, image in enumerate(moving(90, 160, 9, (50, 60), 8, 5)):
        write_pnm(os.path.join(out, "motion_%d.ppm" % n), image)
    for n, image in enumerate(moving(60, 100, 6, (20, 20), 5, 6)):
        write_pnm(os.path.join(out, "small_%d.ppm" % n), image)
    for n, image in enumerate(tracked(100, 140, 6)):
        write_pnm(os.path.join(out, "track_%d.ppm" % n), image)
    faces = np.full((200, 260), 230, np.uint8)
    faces[20:120, 30:130] = face(100)
    faces[100:160, 180:240] = face(60)
    write_pnm(os.path.join(out, "faces.pgm"), faces)
    write_pnm(os.path.join(out, "faces.ppm"), np.dstack([faces] * 3))


main()
