#!/usr/bin/python3
"""The places to probe in a screenshot of the demo's editor, computed from the
panel's geometry as the demo tool's sources define it.

usage: demo_editor_figures.py SOURCE LEVEL FIGURES

Writes FIGURES for `pixels.py check` (the background exactly where nothing
else is drawn, the title's and the label's ink, the knob's body and where its
value arc ends for LEVEL) and prints the editor's size as WxH.
"""
import math
import re
import sys


def constants(path):
    """The numeric constexpr constants of a source file, by name."""
    found = {}
    with open(path) as source:
        for name, value in re.findall(r"constexpr\s+(?:float|unsigned|int)\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+|[0-9.]+)f?\s*;",
                                      source.read()):
            found[name] = int(value, 16) if value.lower().startswith("0x") else float(value)
    return found


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    source, level, figures_path = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    panel = constants(f"{source}/tools/tessark-demo-schematic/DemoPanel.h")
    tool = constants(f"{source}/tools/tessark-demo-schematic/main.cpp")
    z = tool["PanelZoom"]
    width = round(tool["PanelWidth"] * z)
    height = round(tool["PanelHeight"] * z)
    background = panel["kBackground"]
    knob_left = round(panel["kKnobX"] * z)
    knob_top = round(panel["kKnobY"] * z)
    knob_size = round(panel["kKnobSize"] * z)
    title_bottom = round(5 * z)  # the title's area: 2 to 5 grid units down
    lines = [
        # Two pixels of slack around what is drawn, for its antialiased edge.
        f"area 0 0 {width} {round(2 * z) - 2} {background:08X} above the title",
        f"area 0 {title_bottom + 2} {width} {knob_top - title_bottom - 4} {background:08X} between the title and the knob",
        f"area 0 {knob_top - 2} {knob_left - 2} {height - knob_top + 2} {background:08X} left of the knob",
        f"area {knob_left + knob_size + 2} {knob_top - 2} {width - knob_left - knob_size - 2} {height - knob_top + 2} "
        f"{background:08X} right of the knob",
        f"area 0 {knob_top + knob_size + 2} {width} {height - knob_top - knob_size - 2} {background:08X} below the knob",
        f"count {round(2 * z)} {round(2 * z)} {width - round(4 * z)} {round(3 * z)} {panel['kTitleInk']:08X} 40 60 "
        f"{round(width * 3 * z) // 2} the title's ink",
        f"count {knob_left} {knob_top + knob_size - round(1.5 * z)} {knob_size} {round(1.5 * z)} "
        f"{panel['kTitleInk']:08X} 80 10 {knob_size * round(1.5 * z) // 2} the label's ink",
    ]
    centre_x = (panel["kKnobX"] + panel["kArcInset"] + panel["kArcDiameter"] / 2) * z
    centre_y = (panel["kKnobY"] + panel["kArcInset"] + panel["kArcDiameter"] / 2) * z
    body = panel["kKnobBody"]
    lines.append(f"near {round(centre_x)} {round(centre_y)} {body:08X} {body:08X} 0 the knob's centre")
    # On the arcs' centre line, 3 pixels of arc length either side of an angle
    # (degrees clockwise from east): the value arc runs from the start to the
    # level's angle, the track on to the end of the sweep, the body beyond.
    radius = panel["kArcDiameter"] / 2 * z
    slack = math.degrees(3.0 / radius)
    start = panel["kStart"]
    end = start + panel["kSweep"] * level
    for degrees, colour, name in [(start - slack, body, "before the dial's start"),
                                  (start + slack, panel["kValueArc"], "the value arc's start"),
                                  (end - slack, panel["kValueArc"], "the value arc's end"),
                                  (end + slack, panel["kTrack"], "the track after the value"),
                                  (start + panel["kSweep"] + slack, body, "after the dial's end")]:
        x = round(centre_x + radius * math.cos(math.radians(degrees)))
        y = round(centre_y + radius * math.sin(math.radians(degrees)))
        lines.append(f"near {x} {y} {colour:08X} {colour:08X} 24 {name} ({degrees:.1f} degrees)")
    with open(figures_path, "w") as figures:
        figures.write("\n".join(lines) + "\n")
    print(f"{width}x{height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
