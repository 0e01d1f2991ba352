#!/usr/bin/env bash
# What `make demo` runs, on this build's tools in a folder of its own:
# scripts/demo ends with OK and writes the editor's picture of the demo, the
# whole schematic on the sheet with its labels.
#   demo_script.sh BIN_DIR SOURCE_DIR
set -uo pipefail
bin=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export XDG_DATA_HOME="$work/data"
env -u DISPLAY bash "$source/scripts/demo" "$bin" > demo.out 2>&1 || { cat demo.out; echo "FAIL: scripts/demo failed"; exit 1; }
grep -qx OK demo.out || { cat demo.out; echo "FAIL: the report did not end with OK"; exit 1; }
/usr/bin/python3 - build/demo/demo-editor.png << 'PYTHON' || exit 1
import sys
from PIL import Image
picture = Image.open(sys.argv[1]).convert("RGB")
if picture.size != (1024, 960):
    sys.exit(f"FAIL: the editor's picture is {picture.size}, not 1024 x 960")
# The sheet's light grey, and the ink of labels, symbols and links on it:
# every quarter of the picture but the right half's bottom holds components.
width, height = picture.size
for name, box in {"top left": (0, 0, width // 2, height // 2), "top right": (width // 2, 0, width, height // 2),
                  "bottom left": (0, height // 2, width // 2, height)}.items():
    dark = sum(1 for p in picture.crop(box).getdata() if max(p) < 80)
    if dark < 400:
        sys.exit(f"FAIL: the {name} quarter of the editor's picture holds only {dark} dark pixels")
PYTHON
