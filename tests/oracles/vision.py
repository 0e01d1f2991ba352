"""References of the image components, computed with python3-opencv.

vision.py DATADIR OUTDIR [KIND...]: reads the images of tests/data/vision/make.py and
writes one reference image per case, and cases.txt with one line a case
(of the kinds named, else of all):
  canny IMAGE THRESHOLD1 THRESHOLD2 APERTURE_CHOICE REFERENCE
  gaussian IMAGE KERNEL_W KERNEL_H SIGMA_X SIGMA_Y REFERENCE
  colour IMAGE LOWER UPPER MINIMUM_AREA REFERENCE COUNT X Y LARGEST_AREA BOX
  motion SEQUENCE STEP T THRESHOLD DURATION MIN_DELTA MAX_DELTA REFERENCE CX CY W H DIRECTION
  camshift SEQUENCE STEP SMIN VMIN START TRACKING X Y W H ANGLE
  haar IMAGE CASCADE MIN_SIZE PRUNE BIGGEST FLAGS COUNT FIRST
(bounds, box, arrays and rectangles comma-separated, "-" for none; the colour
reference is the filled blobs as grey, the motion one the history mask)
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


def motion_steps(data, sequence, frames, times, threshold, duration, min_delta, max_delta):
    """The motion-template steps of the component, one line and mask a frame."""
    ring = None
    newest = 0
    for n in range(frames):
        image = read(os.path.join(data, "%s_%d.ppm" % (sequence, n)))
        t = times[n]
        if ring is None:
            ring = [np.zeros(image.shape[:2], np.uint8) for _ in range(4)]
            history = np.zeros(image.shape[:2], np.float32)
        ring[newest] = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
        current = newest
        newest = (newest + 1) % 4
        diff = cv2.absdiff(ring[current], ring[newest])
        _, silhouette = cv2.threshold(diff, threshold, 1, cv2.THRESH_BINARY)
        ring[newest] = silhouette
        cv2.motempl.updateMotionHistory(silhouette, history, t, duration)
        scaled = history.astype(np.float64) * (255.0 / duration) + (duration - t) * 255.0 / duration
        mask = np.clip(np.rint(scaled), 0, 255).astype(np.uint8)
        gradient_mask, orientation = cv2.motempl.calcMotionGradient(history, max_delta, min_delta, apertureSize=3)
        _, rects = cv2.motempl.segmentMotion(history, t, max_delta)
        regions = []
        for (x, y, w, h) in rects:
            if w + h < 100:
                continue
            direction = 360.0 - cv2.motempl.calcGlobalOrientation(
                orientation[y:y + h, x:x + w], gradient_mask[y:y + h, x:x + w], history[y:y + h, x:x + w], t,
                duration)
            if cv2.norm(silhouette[y:y + h, x:x + w], cv2.NORM_L1) < w * h * 0.05:
                continue
            regions.append((x + w // 2, y + h // 2, w, h, direction))
        yield n, t, mask, regions


MOTION = [
    # sequence, frames, first time stamp and step in ms, threshold, duration, deltas
    ("motion", 9, 1000, 100, 30, 1.0, 0.05, 0.5),
    ("motion", 9, 5000, 40, 60, 0.5, 0.02, 0.2),
    ("small", 6, 1000, 100, 30, 1.0, 0.05, 0.5),
]

CAMSHIFT = [
    # sequence, frames, start window, saturation and value minimums
    ("track", 6, (30, 40, 24, 20), 30, 10),
    ("track", 6, (25, 35, 40, 35), 60, 100),
    ("track", 6, (30, 40, 24, 20), 30, 300),
]

HAAR = [
    # image, cascade, minimum size, pruning and rough search, biggest only
    ("faces.pgm", "haarcascade_frontalface_alt.xml", 20, False, False),
    ("faces.ppm", "haarcascade_frontalface_alt.xml", 20, True, True),
    ("faces.ppm", "haarcascade_frontalface_default.xml", 20, False, True),
    ("faces.ppm", "haarcascade_frontalface_alt2.xml", 70, True, False),
    ("faces.ppm", "haarcascade_frontalface_alt.xml", 150, False, False),
]

CASCADES = "/usr/share/opencv4/haarcascades"


def numbers(values):
    return ",".join(repr(float(v)) for v in values) if len(values) else "-"


def camshift_steps(data, sequence, frames, start, smin, vmin):
    """Start on the first frame, track on the others."""
    window = start
    hist = None
    for n in range(frames):
        image = read(os.path.join(data, "%s_%d.ppm" % (sequence, n)))
        hsv = cv2.cvtColor(image, cv2.COLOR_BGR2HSV)
        low = np.array([0, smin, min(vmin, 256)])
        high = np.array([180, 256, max(vmin, 256)])
        mask = np.all((hsv >= low) & (hsv < high), axis=2).astype(np.uint8) * 255
        hue = np.ascontiguousarray(hsv[:, :, 0])
        if hist is None:
            x, y, w, h = start
            hist = cv2.calcHist([hue[y:y + h, x:x + w]], [0], mask[y:y + h, x:x + w], [30], [0, 180])
            largest = hist.max()
            hist = hist * np.float32(255.0 / largest if largest > 0 else 0.0)
            yield n, start, 0.0
            continue
        back = cv2.calcBackProject([hue], [0], hist, [0, 180], 1)
        back = cv2.bitwise_and(back, mask)
        box, window = cv2.CamShift(back, window, (cv2.TERM_CRITERIA_EPS | cv2.TERM_CRITERIA_COUNT, 10, 1))
        (cx, cy), (w, h), angle = box
        cx, cy, w, h = (np.float32(v) for v in (cx, cy, w, h))
        yield n, (cx - w / np.float32(2), cy - h / np.float32(2), w, h), -np.float32(angle)


def main():
    data, out = sys.argv[1], sys.argv[2]
    kinds = set(sys.argv[3:]) or {"canny", "gaussian", "colour", "motion", "camshift", "haar"}
    os.makedirs(out, exist_ok=True)
    lines = []
    for n, (name, t1, t2, choice) in enumerate(CANNY if "canny" in kinds else []):
        image = read(os.path.join(data, name))
        grey = image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
        edges = cv2.Canny(grey, t1, t2, apertureSize=aperture(choice), L2gradient=False)
        reference = "canny_%d.pgm" % n
        cv2.imwrite(os.path.join(out, reference), edges)
        lines.append("canny %s %r %r %d %s" % (name, t1, t2, choice, reference))
    for n, (name, kw, kh, sx, sy) in enumerate(GAUSSIAN if "gaussian" in kinds else []):
        image = read(os.path.join(data, name))
        blurred = cv2.GaussianBlur(image, (side(kw), side(kh)), max(sx, 0.0), sigmaY=max(sy, 0.0),
                                   borderType=cv2.BORDER_REFLECT_101)
        reference = "gaussian_%d.%s" % (n, "pgm" if blurred.ndim == 2 else "ppm")
        cv2.imwrite(os.path.join(out, reference), blurred)
        lines.append("gaussian %s %d %d %r %r %s" % (name, kw, kh, sx, sy, reference))
    for n, (name, lower, upper, minimum_area) in enumerate(COLOUR if "colour" in kinds else []):
        image = read(os.path.join(data, name))
        filled, count, x, y, area, box = colour_blobs(image, lower, upper, minimum_area)
        reference = "colour_%d.pgm" % n
        cv2.imwrite(os.path.join(out, reference), filled)
        lines.append("colour %s %s %s %d %s %d %d %d %d %s" % (
            name, ",".join(map(str, lower)), ",".join(map(str, upper)), minimum_area, reference, count, x, y, area,
            ",".join(map(str, box))))
    for c, (sequence, frames, first, step, threshold, duration, min_delta, max_delta) in enumerate(MOTION if "motion" in kinds else []):
        times = [(first + step * n) / 1000.0 for n in range(frames)]
        for n, t, mask, regions in motion_steps(data, sequence, frames, times, threshold, duration, min_delta,
                                                max_delta):
            reference = "motion_%d_%d.pgm" % (c, n)
            cv2.imwrite(os.path.join(out, reference), mask)
            columns = list(zip(*regions)) if regions else [(), (), (), (), ()]
            lines.append("motion %s %d %d %d %r %r %r %s %s" % (
                sequence, n, first + step * n, threshold, duration, min_delta, max_delta, reference,
                " ".join(numbers(column) for column in columns)))
    for sequence, frames, start, smin, vmin in CAMSHIFT if "camshift" in kinds else []:
        for n, window, angle in camshift_steps(data, sequence, frames, start, smin, vmin):
            lines.append("camshift %s %d %d %d %s 1 %s %r" % (
                sequence, n, smin, vmin, ",".join(map(str, start)), numbers(window), float(angle)))
    for name, cascade, minimum, prune, biggest in HAAR if "haar" in kinds else []:
        image = read(os.path.join(data, name))
        flags = (1 + 8 if prune else 0) + (4 if biggest else 0)
        classifier = cv2.CascadeClassifier(os.path.join(CASCADES, cascade))
        # Detections in reading order: top to bottom, then left to right.
        found = sorted(classifier.detectMultiScale(image, 1.1, 3, flags, (minimum, minimum)),
                       key=lambda r: (r[1], r[0], r[2], r[3]))
        first = ",".join(map(str, found[0])) if len(found) else "-"
        lines.append("haar %s %s %d %d %d %d %d %s" % (name, cascade, minimum, prune, biggest, flags, len(found),
                                                     first))
    with open(os.path.join(out, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
