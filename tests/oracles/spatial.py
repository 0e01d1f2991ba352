"""Tilt and compass heading of the spatial board, averaged over 20 samples.

Reads samples, one a line: ax ay az mx my mz (decimal doubles). Writes, one a
line for each sample, the x tilt, y tilt and heading in degrees as the bits
of 32-bit floats in hexadecimal (nan for a not-a-number value).

The board's rounded constants (3.14159 and its multiples) are used, and sums
run oldest sample first, as the component adds them.
"""
import math
import sys

import numpy as np

PI = 3.14159
TWO_PI = 6.28318
HALF_PI = 1.570795
THREE_HALF_PI = 4.712385
DEGREES = 57.295827908797776
CAPACITY = 20


def div(a, b):
    if b == 0.0 or math.isnan(a) or math.isnan(b):
        return float(np.float64(a) / np.float64(b)) if b != 0.0 else (
            math.nan if a == 0.0 or math.isnan(a) else math.copysign(math.inf, a) * math.copysign(1.0, b))
    return a / b


def asin(x):
    try:
        return math.asin(x)
    except ValueError:
        return math.nan


def atan(x):
    return math.atan(x)


def matmul(b, a):
    """b·a for 3x3 row-major lists, summing k in order."""
    return [[b[i][0] * a[0][j] + b[i][1] * a[1][j] + b[i][2] * a[2][j] for j in range(3)] for i in range(3)]


def row_times(v, m):
    return [v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j] for j in range(3)]


def orientation(accel, field):
    ax, ay, az = accel
    length = math.sqrt(ax * ax + az * az + ay * ay)
    n = [div(ax, length), div(az, length), div(ay, length)]
    alpha = asin(n[0])
    beta = asin(n[2])
    if n[1] < 0.0:
        alpha, beta = -alpha, -beta
    r1 = [[math.cos(alpha), math.sin(alpha), 0.0], [-math.sin(alpha), math.cos(alpha), 0.0], [0.0, 0.0, 1.0]]
    r2 = [[1.0, 0.0, 0.0], [0.0, math.cos(beta), math.sin(beta)], [0.0, -math.sin(beta), math.cos(beta)]]
    m = matmul(r2, r1)
    mx, my, mz = field
    h = row_times([mx, mz, -my], m)
    north = -h[0]
    down = -h[2]
    if down < 0.0:
        theta = PI - atan(div(north, down))
    elif down > 0.0 and north < 0.0:
        theta = -atan(div(north, down))
    elif down > 0.0 and north > 0.0:
        theta = TWO_PI - atan(div(north, down))
    elif down == 0.0 and north < 0.0:
        theta = HALF_PI
    elif down == 0.0 and north > 0.0:
        theta = THREE_HALF_PI
    else:
        theta = 0.0
    if n[1] < 0.0:
        theta = abs(theta - TWO_PI)
    return theta, alpha, beta


def bits(value):
    single = np.float32(value)
    if np.isnan(single):
        return "nan"
    return "%08x" % int(np.array([single], dtype=np.float32).view(np.uint32)[0])


def main():
    history = []
    mean = 0.0
    field = [0.0, 0.0, 0.0]
    out = []
    with open(sys.argv[1]) as handle:
        for line in handle:
            values = [float(v) for v in line.split()]
            if len(values) != 6:
                continue
            accel = values[0:3]
            if all(v < 1000.0 for v in values[3:6]):
                field = values[3:6]
            theta, alpha, beta = orientation(accel, field)
            if abs(theta - mean) > 2.0:
                shift = TWO_PI if theta > mean else -TWO_PI
                history = [(h + shift, a, b) for (h, a, b) in history]
            history.append((theta, alpha, beta))
            if len(history) > CAPACITY:
                history.pop(0)
            sums = [0.0, 0.0, 0.0]
            for h, a, b in history:
                sums[0] += h
                sums[1] += a
                sums[2] += b
            count = float(len(history))
            mean = sums[0] / count
            out.append("%s %s %s" % (bits(sums[1] / count * DEGREES), bits(sums[2] / count * DEGREES),
                                     bits(mean * DEGREES)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
