#!/usr/bin/python3
"""Oracle for the front-panel edit overlay's drawing: computes where the
selection frame, the edge-alignment toggle discs, the out-of-panel marks and
the label lie from the overlay's own geometry rules, and checks a PNG of the
overlay drawn over black with tests/oracles/pixels.py.

usage: panel_overlay.py PNG ZOOM ORIGIN_X ORIGIN_Y PANEL_W PANEL_H SELECTED ALIGNED ITEM...
    ITEM is x,y,w,h in grid squares of the panel; the first SELECTED items
    are selected; ALIGNED is the first item's edge-alignment bits.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pixels  # noqa: E402

WHITE = "FFFFFFFF"
BLACK = "FF000000"
TOGGLE_ON = "FF7896FF"


def union(rects):
    left = min(r[0] for r in rects)
    top = min(r[1] for r in rects)
    right = max(r[0] + r[2] for r in rects)
    bottom = max(r[1] + r[3] for r in rects)
    return left, top, right - left, bottom - top


def figures(z, ox, oy, panel_w, panel_h, selected, aligned, items):
    w = z / 4
    lines = []
    scaled = [(x * z, y * z, iw * z, ih * z) for x, y, iw, ih in items]
    panel_right = panel_w * z
    chosen = scaled[:selected]
    bx, by, bw, bh = union(chosen)

    def at(x, y):
        return int(ox + x), int(oy + y)

    if selected == 1:
        # Toggle squares of side z centred on each side; the disc reaches w
        # beyond the square, so a point 0.625 z off the centre along the side
        # lies on the disc but outside the square and its arrow.
        squares = {
            1: (bx - z / 2, by + (bh - z) / 2),
            2: (bx + (bw - z) / 2, by - z / 2),
            4: (bx + bw - z / 2, by + (bh - z) / 2),
            8: (bx + (bw - z) / 2, by + bh - z / 2),
        }
        for bit, (sx, sy) in squares.items():
            cx, cy = sx + z / 2, sy + z / 2
            px, py = (cx, cy - 0.625 * z) if bit in (1, 4) else (cx - 0.625 * z, cy)
            colour = TOGGLE_ON if aligned & bit else WHITE
            x, y = at(px, py)
            lines.append(f"near {x} {y} {colour} {BLACK} 70 toggle disc {bit}")
    else:
        # The dashed frame's top edge where no item lies under it.
        covered = [(r[0], r[0] + r[2]) for r in chosen if abs(r[1] - by) < 0.5]
        left = max(bx + z, 0.0)
        right = min(bx + bw - z, panel_right)
        gaps = []
        edges = sorted(covered)
        cursor = left
        for start, end in edges:
            if start > cursor:
                gaps.append((cursor, min(start, right)))
            cursor = max(cursor, end)
        if cursor < right:
            gaps.append((cursor, right))
        gap = max(gaps, key=lambda g: g[1] - g[0])
        x0, y0 = at(gap[0] + 1, by - 0.1 * z - 1)
        length = int(gap[1] - gap[0]) - 2
        height = int(0.2 * z) + 2
        lines.append(f"count {x0} {y0} {length} {height} FF969696 70 {length * 2 // 10} {length * height} "
                     f"selection frame")
    # The label above the selection (its top lies lower than 1.4 z), clipped
    # to the panel: white text somewhere in its visible part.
    label_y = by - 1.4 * z - 0.5 * z if by >= 1.4 * z else by + bh + 0.5 * z
    label_left = max(bx, 0.0)
    label_right = min(bx + 20 * z, panel_right)
    x0, y0 = at(label_left, label_y)
    # Only the tail of a label that starts left of the panel shows.
    least = 1 if bx < 0 else 4
    lines.append(f"count {x0} {y0} {int(label_right - label_left)} {int(1.4 * z)} {WHITE} 40 {least} 100000 label")
    # Out-of-panel marks: items beyond the panel's inset rectangle.
    x0_line, y0_line = -w / 2, -w / 2
    x1_line, y1_line = x0_line + panel_w * z + w, y0_line + panel_h * z + w
    for index, (l, t, iw, ih) in enumerate(scaled):
        r, b = l + iw, t + ih
        inside = l < panel_w * z - z and z < r and t < panel_h * z - z and z < b
        if inside:
            continue
        if r <= x0_line or l >= x1_line:
            x = x0_line if r <= x0_line else x1_line
            inward = z if r <= x0_line else -z
            if b <= y0_line or t >= y1_line:
                y = y0_line if b <= y0_line else y1_line
                along = z / 2 if b <= y0_line else -z / 2
                probes = [(x, y + along), (x + inward / 2, y)]
            else:
                probes = [(x, (max(min(max(t, y0_line), y1_line - z), 0) + min(max(min(b, y1_line), y0_line + z),
                                                                               y1_line)) / 2)]
        elif b <= y0_line or t >= y1_line:
            y = y0_line if b <= y0_line else y1_line
            probes = [((min(max(l, x0_line), x1_line - z) + max(min(r, x1_line), x0_line + z)) / 2, y)]
        else:
            continue
        for px, py in probes:
            x, y = at(px, py)
            lines.append(f"near {x} {y} FFFF0000 {BLACK} 90 out-of-panel mark of item {index}")
    return "\n".join(lines) + "\n"


def main(argv):
    png = argv[1]
    z, ox, oy, panel_w, panel_h = (float(v) for v in argv[2:7])
    selected, aligned = int(argv[7]), int(argv[8])
    items = [tuple(float(v) for v in item.split(",")) for item in argv[9:]]
    text = figures(z, ox, oy, panel_w, panel_h, selected, aligned, items)
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as handle:
        handle.write(text)
        path = handle.name
    try:
        return pixels.check(path, png)
    finally:
        os.unlink(path)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
