"""References of the image components, computed with python3-opencv.

vision.py DATADIR OUTDIR: reads the images of tests/data/vision/make.py and
writes one reference image per case, and cases.txt with one line a case:
  canny IMAGE THRESHOLD1 THRESHOLD2 APERTURE_CHOICE REFERENCE
  gaussian IMAGE KERNEL_W KERNEL_H SIGMA_X SIGMA_Y REFERENCE
  colour IMAGE LOWER UPPER MINIMUM_AREA REFERENCE COUNT X Y LARGEST_AREA BOX
(bounds and box comma-separated; the reference is the filled blobs as grey)
The parameters are the components' inputs; the mappings to OpenCV's
arguments are written here from the components' rules.
"""
import os
import sys

import cv2
import numpy as np


def read(path):
    image = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if image is None:
        sys.exit("cannot read " + path)
    return image


def aperture(choice):
    return 3 if choice <= 0 else 5 if choice == 1 else 7


def side(value):
    value = max(value, 0)
    return value + 1 if value % 2 == 0 else value


CANNY = [
    ("scene.ppm", 50.0, 150.0, -5),
    ("scene.ppm", 50.0, 150.0, 0),
    ("scene.ppm", 200.0, 600.0, 1),
    ("scene.ppm", 1000.0, 3000.0, 2),
    ("scene.ppm", 1000.0, 3000.0, 9),
    ("scene.pgm", 40.0, 120.0, 0),
    ("square.ppm", 150.0, 20.0, 0),
]

GAUSSIAN = [
    ("scene.ppm", 0, 4, 0.0, 0.0),
    ("scene.ppm", 3, 3, -2.0, -1.0),
    ("scene.ppm", 7, 5, 1.5, 0.8),
    ("scene.pgm", 5, 5, 1.2, 0.0),
    ("square.ppm", 2, 9, 0.0, 2.5),
]


def outline_centre(outline):
    """The running mean of the outline's points in single precision, truncated."""
    mean_x = np.float32(0)
    mean_y = np.float32(0)
    for i, (x, y) in enumerate(outline.reshape(-1, 2)):
        n = np.float32(i)
        mean_x = (n * mean_x + np.float32(x)) / np.float32(i + 1)
        mean_y = (n * mean_y + np.float32(y)) / np.float32(i + 1)
    return int(mean_x), int(mean_y)


def colour_blobs(image, lower, upper, minimum_area):
    hsv = cv2.cvtColor(image, cv2.COLOR_BGR2HSV)
    low = np.array([lower[0] / 2.0, lower[1], lower[2]])
    high = np.array([upper[0] / 2.0 + 1, upper[1] + 1.0, upper[2] + 1.0])
    mask = np.all((hsv >= low) & (hsv < high), axis=2).astype(np.uint8) * 255
    kernel = cv2.getStructuringElement(cv2.MORPH_RECT, (11, 11))
    mask = cv2.morphologyEx(mask, cv2.MORPH_CLOSE, kernel, anchor=(5, 5), iterations=1)
    mask = cv2.medianBlur(mask, 13)
    n, labels, stats, _ = cv2.connectedComponentsWithStats(mask, connectivity=8)
    kept = [label for label in range(1, n) if stats[label, cv2.CC_STAT_AREA] >= minimum_area]
    filled = np.zeros(image.shape[:2], np.uint8)
    count, x, y, area, box = len(kept), 0, 0, 0, (0, 0, 0, 0)
    if kept:
        largest = max(kept, key=lambda label: (stats[label, cv2.CC_STAT_AREA], -label))
        area = int(stats[largest, cv2.CC_STAT_AREA])
        box = tuple(int(v) for v in stats[largest, :4])
    for label in kept:
        contours, _ = cv2.findContours((labels == label).astype(np.uint8), cv2.RETR_EXTERNAL, cv2.CHAIN_APPROX_NONE)
        cv2.drawContours(filled, contours, -1, 255, cv2.FILLED)
        if label == largest:
            x, y = outline_centre(contours[0])
    return filled, count, x, y, area, box


COLOUR = [
    ("scene.ppm", (0, 100, 100), (30, 255, 255), 0),
    ("scene.ppm", (0, 100, 100), (60, 255, 255), 50),
    ("scene.ppm", (200, 50, 50), (300, 255, 255), 0),
    ("scene.ppm", (0, 100, 100), (60, 255, 255), 100000),
    ("square.ppm", (0, 0, 0), (360, 255, 255), 0),
    ("discs.ppm", (0, 100, 100), (30, 255, 255), 0),
    ("discs.ppm", (0, 100, 100), (30, 255, 255), 500),
]


def main():
    data, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines = []
    for n, (name, t1, t2, choice) in enumerate(CANNY):
        image = read(os.path.join(data, name))
        grey = image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
        edges = cv2.Canny(grey, t1, t2, apertureSize=aperture(choice), L2gradient=False)
        reference = "canny_%d.pgm" % n
        cv2.imwrite(os.path.join(out, reference), edges)
        lines.append("canny %s %r %r %d %s" % (name, t1, t2, choice, reference))
    for n, (name, kw, kh, sx, sy) in enumerate(GAUSSIAN):
        image = read(os.path.join(data, name))
        blurred = cv2.GaussianBlur(image, (side(kw), side(kh)), max(sx, 0.0), sigmaY=max(sy, 0.0),
                                   borderType=cv2.BORDER_REFLECT_101)
        reference = "gaussian_%d.%s" % (n, "pgm" if blurred.ndim == 2 else "ppm")
        cv2.imwrite(os.path.join(out, reference), blurred)
        lines.append("gaussian %s %d %d %r %r %s" % (name, kw, kh, sx, sy, reference))
    for n, (name, lower, upper, minimum_area) in enumerate(COLOUR):
        image = read(os.path.join(data, name))
        filled, count, x, y, area, box = colour_blobs(image, lower, upper, minimum_area)
        reference = "colour_%d.pgm" % n
        cv2.imwrite(os.path.join(out, reference), filled)
        lines.append("colour %s %s %s %d %s %d %d %d %d %s" % (
            name, ",".join(map(str, lower)), ",".join(map(str, upper)), minimum_area, reference, count, x, y, area,
            ",".join(map(str, box))))
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
