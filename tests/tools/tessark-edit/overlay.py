#!/usr/bin/python3
"""overlay.py TESSARK_EDIT FIXTURE ZOOM: renders a schematic through tessark-edit
--headless --screenshot at the zoom and checks pixels computed here from
the sheet's and the selection overlay's geometry and colours: the grid, the
highlight and outline of one selected component and its square bottom-left
corner, where the action bar hangs."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "oracles"))
import pixels  # noqa: E402

SHEET = 0xFFD7D7D7
GRID = 0xFFCDCDCD
GRID_FIFTH = 0xFFC0C0C0
HIGHLIGHT = 0x964078FF
OUTLINE = 0xFFFFFFFF
BAR_FILL = 0xAAFFFFFF

failures = []


def over(colour, under):
    """The colour drawn over an opaque one."""
    alpha = (colour >> 24) / 255.0
    out = 0xFF000000
    for shift in (16, 8, 0):
        top = (colour >> shift) & 0xFF
        bottom = (under >> shift) & 0xFF
        out |= int(round(top * alpha + bottom * (1 - alpha))) << shift
    return out


def expect(image, x, y, colour, tolerance, name):
    found = int(image[y, x])
    if any(abs(((found >> s) & 0xFF) - ((colour >> s) & 0xFF)) > tolerance for s in (0, 8, 16, 24)):
        failures.append("%s: pixel %d,%d is %08X, not %08X" % (name, x, y, found, colour))


def grid_colour(position, z):
    if position % z != 0:
        return SHEET
    return GRID_FIFTH if (position // z) % 5 == 0 else GRID


def render(tool, fixture, zoom, script, work, name):
    script_path = os.path.join(work, name + ".txt")
    with open(script_path, "w") as out:
        out.write(script)
    png = os.path.join(work, name + ".png")
    log = os.path.join(work, name + ".log")
    run = subprocess.run([tool, fixture, "--headless", "--discard", "--zoom", str(zoom), "--script", script_path, "--screenshot",
                          png, "--log", log], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("tessark-edit failed (%d): %s" % (run.returncode, run.stderr[-2000:]))
    with open(log) as text:
        placed = re.findall(r"^placed \d+ at ([-\d.]+),([-\d.]+) size ([\d.]+)x([\d.]+)$", text.read(), re.M)
    return pixels.load_argb(png), [tuple(float(v) for v in p) for p in placed]


def check_grid(image, z):
    # An empty part of the sheet: a row between lines and a column between lines.
    row = 480 + z // 2
    for x in range(420, 790):
        expect(image, x, row, grid_colour(x, z), 0, "grid row at zoom %d" % z)
    column = 400 + z // 2
    for y in range(400, 590):
        expect(image, column, y, grid_colour(y, z), 0, "grid column at zoom %d" % z)


def check_sheet_and_selection(tool, fixture, work, z):
    place = "place 29 40 200\n"
    # Placing selects what was placed; a click on empty sheet clears it.
    plain, placed = render(tool, fixture, z, place + "select 700 550\n", work, "plain%d" % z)
    check_grid(plain, z)
    gx, gy, gw, gh = placed[0]
    left, top, right, bottom = int(gx * z), int(gy * z), int((gx + gw) * z), int((gy + gh) * z)
    selected, _ = render(tool, fixture, z, place + "select %d %d\n" % ((left + right) // 2, (top + bottom) // 2), work,
                         "selected%d" % z)
    # Below the component's own drawing, inside the outline (0.25z wide on
    # the edge), the highlight lies on the sheet.
    probe = (left + z // 2 + 1, bottom - z // 8 - 2)
    expect(plain, probe[0], probe[1], SHEET, 0, "no highlight without a selection, zoom %d" % z)
    expect(selected, probe[0], probe[1], over(HIGHLIGHT, SHEET), 6, "highlight at zoom %d" % z)
    expect(selected, left, (top + bottom) // 2, OUTLINE, 16, "outline on the left edge at zoom %d" % z)
    # The bottom-left corner is square (the action bar hangs there): the
    # outline fills its corner pixel.
    expect(selected, left, bottom - 1, OUTLINE, 48, "square bottom-left corner at zoom %d" % z)
    # The action bar hangs from the frame's bottom edge: 2z + 2 high, filled
    # half-white left of its first icon.
    bar = (left + int(0.4 * z), bottom + z + 1)
    expect(plain, bar[0], bar[1], SHEET, 0, "no action bar without a selection, zoom %d" % z)
    expect(selected, bar[0], bar[1], over(BAR_FILL, SHEET), 6, "action bar fill at zoom %d" % z)


def main():
    tool, fixture, z = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with tempfile.TemporaryDirectory() as work:
        check_sheet_and_selection(tool, fixture, work, z)
    for failure in failures[:40]:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
