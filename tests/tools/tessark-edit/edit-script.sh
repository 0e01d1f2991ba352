#!/usr/bin/env bash
# edit-script.sh TESSARK_EDIT FIXTURE PART: roundtrip places and moves
# components through tessark-edit's script, undoes everything and compares
# the saved bytes with the file as it was opened, with the title's modified
# mark; keys checks the undo, redo and save keys and the exit codes of a
# script error and a failed expect; hints checks the selection's status
# hints; x11 sends the undo key through XTest on
# an X server of its own. session runs tests/editor/session.tes headless,
# props deletes the root's properties panel and undoes that; session_x11
# runs the session through XTest as well and compares the two, xdotool
# drives a window with no script, clipboard_x11 reads a picture taken by
# Shift+C from the X clipboard, readout_x11 rests the pointer on a float's
# output with xdotool and waits for its readout, code_x11 edits a DSP code
# component's value in its live editor with xdotool (each on an Xvfb of its
# own). toolbox drags a toolbox item onto the sheet and a module onto the
# toolbox; toolbox_search types into the toolbox's search bar, headless and
# (toolbox_search_x11) through XTest on an Xvfb; panes_x11 probes the
# property pane and the navigator on the display. panel_session and
# panel_session_x11 do what session and session_x11 do with
# tests/editor/panel_session.tes, which edits a module's front panel.
# editbox_x11 DEMO_SCHEMATIC TKDUMP types into the demo schematic's edit
# boxes with xdotool, Tab between them, and undoes both (the FIXTURE is not
# read: the demo is written afresh).
set -uo pipefail
edit=$1
fixture=$2
part=$3
here=$(cd "$(dirname "$0")" && pwd)
session_script=$(cd "$here/../../editor" && pwd)/session.tes
panel_script=$(cd "$here/../../editor" && pwd)/panel_session.tes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The toolbox's recent list and the modules added to it stay in the work folder.
export XDG_DATA_HOME="$work/data"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# Runs the command in the folder, in this shell: a failure it counts stays counted.
in_dir() { # in_dir DIR COMMAND...
  pushd "$1" > /dev/null || return 1
  shift
  "$@"
  local code=$?
  popd > /dev/null
  return $code
}
run() { # run EXPECTED_CODE ARGS... [--xvfb]: the tool's exit code must be EXPECTED_CODE
  local expected=$1
  shift
  local display=()
  if [[ ${*: -1} == --xvfb ]]; then
    display=(/usr/bin/python3 "$here/../../support/private_display.py" --screen 1024x768x24)
    set -- "${@:1:$#-1}"
  fi
  # What a script leaves unsaved is dropped: the parts compare what they save.
  "${display[@]}" "$edit" "$@" --discard > "$work/out" 2> "$work/err"
  local code=$?
  [[ $code == "$expected" ]] || fail "tessark-edit $* exited $code, not $expected: $(head -c 400 "$work/err")"
}

roundtrip() {
# The fixture as this version writes it: opened and saved with no edit.
run 0 "$fixture" --headless --save "$work/orig.tks"

cat > "$work/edits.txt" << 'SCRIPT'
place 29 40 40
place 11 200 40
expect-done 2
select 204 44
offset 16 8
expect-done 3
save edited.tks
undo-all
expect-undone 3
expect-done 0
save back.tks
redo-all
expect-done 3
undo-all
SCRIPT
in_dir "$work" run 0 orig.tks --headless --script edits.txt --log edits.log
cmp -s "$work/orig.tks" "$work/back.tks" || fail "undoing every edit does not give the opened file's bytes"
cmp -s "$work/orig.tks" "$work/edited.tks" && fail "the edits changed nothing"
grep -qx 'title "orig.tks \*"' "$work/edits.log" || fail "no modified mark in the title: $(cat "$work/edits.log")"
[[ $(grep '^title' "$work/edits.log" | tail -1) == 'title "orig.tks"' ]] || fail "the mark stays after undoing all"
}

keys() {
# Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo, Ctrl+S saves to --save.
cat > "$work/keys.txt" << 'SCRIPT'
place 29 40 40
place 29 40 120
mods ctrl
key z
key z
SCRIPT
echo 'expect-undone 2' >> "$work/keys.txt"
printf '%s\n' 'key y' 'expect-done 1' 'mods ctrl shift' 'key z' 'expect-done 2' 'mods ctrl' 'key s' >> "$work/keys.txt"
in_dir "$work" run 0 "$fixture" --headless --script keys.txt --save keys.tks --log keys.log
grep -qx 'saved "keys.tks"' "$work/keys.log" || fail "Ctrl+S did not save to --save"
# The painter needs one selected module: without one, Ctrl+Shift+P and the
# script line say so and change nothing.
printf '%s\n' 'mods ctrl shift' 'key p' 'mods' 'painter' 'expect-done 0' > "$work/painter.txt"
in_dir "$work" run 0 "$fixture" --headless --script painter.txt --log painter.log
[ "$(grep -c 'painter: select one module first' "$work/painter.log")" = 2 ] ||
  fail "the painter did not ask for a module: $(cat "$work/painter.log")"

# A line that is no command: 1, naming the line; a failed expect: 2.
printf '%s\n' 'move 1 2' 'fly 3' > "$work/bad.txt"
run 1 "$fixture" --headless --script "$work/bad.txt"
grep -q 'line 2: unknown command: fly' "$work/err" || fail "the script error does not name its line: $(cat "$work/err")"
printf '%s\n' 'expect-done 1' > "$work/expect.txt"
run 2 "$fixture" --headless --script "$work/expect.txt"
# Nothing under the pointer: no readout shows within 30 s of the clock.
printf '%s\n' 'move 700 550' 'wait-readout' > "$work/readout.txt"
run 2 "$fixture" --headless --script "$work/readout.txt"
grep -q 'line 2: no readout became opaque' "$work/err" || fail "wait-readout did not fail: $(cat "$work/err")"
run 1 "$work/missing.tks" --headless
}

letters() {
# Delete takes the root's wireless input "w" and the module "sub" holding
# the other input of the same wireless output; then F at the pointer, D and
# S each below the one placed before; an arrow nudges, Escape clears the
# selection. Undo all gives the opened bytes, redo all the edited ones, and
# no message box shows on the way.
run 0 "$fixture" --headless --save "$work/orig.tks"
cat > "$work/letters.txt" << 'SCRIPT'
select 44 52
key Delete
expect-done 1
save deleted.tks
undo
save undeleted.tks
redo
select 90 104
key Delete
expect-done 2
move 100 60
key f
expect-done 3
key d
key s
expect-done 5
key Right
expect-done 6
key Escape
expect-done 6
save edited.tks
undo-all
expect-done 0
save back.tks
redo-all
expect-done 6
save redone.tks
SCRIPT
in_dir "$work" run 0 orig.tks --headless --script letters.txt
! grep -a '\[message box\]' "$work/err" || fail "a message box showed while editing"
cmp -s "$work/orig.tks" "$work/deleted.tks" && fail "Delete took nothing out"
cmp -s "$work/orig.tks" "$work/undeleted.tks" || fail "undoing Delete does not give the opened bytes"
cmp -s "$work/orig.tks" "$work/back.tks" || fail "undoing the keys' edits does not give the opened bytes"
cmp -s "$work/orig.tks" "$work/edited.tks" && fail "the letter keys placed nothing"
cmp -s "$work/edited.tks" "$work/redone.tks" || fail "redo all does not give the edited bytes"
}

x11() {
# The same keys through the X server: XTest delivers them to the window.
command -v Xvfb > /dev/null || exit 77
cat > "$work/x11.txt" << 'SCRIPT'
place 29 40 200
place 29 40 300
mods ctrl
key z
mods
expect-undone 1
screenshot x11.png
SCRIPT
in_dir "$work" run 0 "$fixture" --script x11.txt --log x11.log --xvfb
[[ -s "$work/x11.png" ]] || fail "no screenshot under X11"
}

clipboard_x11() {
# Shift+C on the selected module "sub": another client reads the picture
# from the X clipboard as image/png while tessark-edit waits.
command -v xclip > /dev/null || exit 77
printf '%s\n' 'select 90 104' 'mods shift' 'key c' 'mods' 'tick 5000' > "$work/clip.txt"
cat > "$work/clip.sh" << 'SHELL'
cd "$1" && shift
"$@" --script clip.txt > clip.out 2> clip.err &
for _ in $(seq 300); do
  xclip -selection clipboard -t TARGETS -o 2> /dev/null | grep -qx image/png && break
  sleep 0.1
done
xclip -selection clipboard -t image/png -o > clip.png
wait $! || echo "tessark-edit failed: $(head -c 400 clip.err)" >&2
SHELL
display bash "$work/clip.sh" "$work" "$edit" "$fixture" || fail "the clipboard session failed"
/usr/bin/python3 - "$work/clip.png" << 'PYTHON' || fail "no picture of the module on the clipboard"
import sys
from PIL import Image
image = Image.open(sys.argv[1])
# The module's 8 x 4 squares at zoom 8 and 4 squares of margin on each side.
if image.size != (144, 112):
    sys.exit(f"size {image.size}")
PYTHON
}

hints() {
# With nothing under the pointer the status hint describes the selection:
# the module "sub" with its 8 x 4 front panel at zoom 8, then three components.
cat > "$work/hints.txt" << 'SCRIPT'
select 90 104
move 700 550
assert-hint 1 Module Selected
mods shift
select 44 44
select 170 104
mods
move 700 560
assert-hint 3 Components Selected
SCRIPT
run 0 "$fixture" --headless --script "$work/hints.txt" --log "$work/hints.log"
grep -qx 'hint "1 Module Selected" "64 x 32 pixels (8 x 4 grid squares)"' "$work/hints.log" ||
  fail "no panel size in the module's hint: $(grep hint "$work/hints.log" | sort -u)"
printf '%s\n' 'select 90 104' 'move 700 550' 'assert-hint 2 Modules' > "$work/wrong-hint.txt"
run 2 "$fixture" --headless --script "$work/wrong-hint.txt"
}

toolbox() {
# The toolbox lies right of the 800 x 600 window: a row of its item list
# dragged onto the sheet places one component as one edit and writes the
# recent list; the module "sub" dragged over the list goes back to its
# place, records nothing and is saved among the user's modules.
cat > "$work/toolbox.txt" << 'SCRIPT'
save loaded.tks
drag 1050 250 300 450 6
expect-done 1
save dropped.tks
undo
expect-done 0
drag 90 104 1050 300 6
expect-done 0
expect-undone 1
save putback.tks
SCRIPT
in_dir "$work" run 0 "$fixture" --headless --script toolbox.txt
cmp -s "$work/loaded.tks" "$work/dropped.tks" && fail "the toolbox drag placed nothing"
cmp -s "$work/loaded.tks" "$work/putback.tks" || fail "the module dragged over the toolbox did not go back"
local data="$work/data/Tessark"
[[ $(stat -c %s "$data/recent.dat" 2> /dev/null || echo 0) -gt 6 ]] || fail "the drop wrote no recent list"
[[ -s "$data/Modules/User/sub.hom" ]] || fail "the module was not added to the toolbox: $(find "$work/data")"
}

readout_x11() {
# A float placed at 200,200 and the selection cleared; the pointer rests on
# its output, and wait-readout runs until the readout is opaque: headless on
# the manual clock after a scripted move, on X11 on the loop's own clock
# after xdotool's move. The readout box's area (20 x 12 squares from 4
# squares right of and 6 above the output, zoom 8) is the same in both
# screenshots (the output itself pulses with the clock and is left out),
# and differs from the picture before the pointer came.
command -v xdotool > /dev/null || exit 77
command -v Xvfb > /dev/null || [[ -n ${DISPLAY:-} ]] || exit 77
mkdir "$work/headless" "$work/x11"
printf '%s\n' 'place 11 200 200' 'select 700 550' > "$work/place.txt"
in_dir "$work/headless" run 0 "$fixture" --headless --script "$work/place.txt" --log placed.log
local placed
placed=$(sed -n 's/^placed 11 at \([0-9.]*\),\([0-9.]*\) size \([0-9.]*\)x\([0-9.]*\)$/\1 \2 \3 \4/p' "$work/headless/placed.log")
[[ -n $placed ]] || { fail "no float placed: $(cat "$work/headless/placed.log")"; return; }
local pin
# The output's square lies inside the box's right edge, one square below its top.
pin=$(/usr/bin/python3 -c 'import sys; x, y, w, h = map(float, sys.argv[1:]); print(round((x + w - 1) * 8), round((y + 2) * 8))' $placed)
local px=${pin% *} py=${pin#* }
{ cat "$work/place.txt"; printf '%s\n' 'move 700 560' 'screenshot plain.png' "move $px $py" 'wait-readout' 'screenshot readout.png'; } \
  > "$work/headless/script.txt"
in_dir "$work/headless" run 0 "$fixture" --headless --script script.txt
# The pointer starts on empty sheet, so only xdotool's move can start a readout.
{ echo 'move 700 560'; cat "$work/place.txt"; printf '%s\n' 'wait-readout' 'screenshot readout.png'; } \
  > "$work/x11/script.txt"
display bash "$here/xdotool-readout.sh" "$edit" "$fixture" "$work/x11" "$px" "$py" || fail "the xdotool readout failed"
/usr/bin/python3 - "$work/headless" "$work/x11/readout.png" "$px" "$py" << 'PYTHON' || fail "the readout on X11 differs from the headless one"
import os
import sys
from PIL import Image
headless, shown, x, y = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
plain, alone, seen = (Image.open(path).convert("RGB") for path in
                      (os.path.join(headless, "plain.png"), os.path.join(headless, "readout.png"), shown))
# Right of the output's square: the box, 20 x 12 squares from 4 right of
# and 6 above the output, with its pointer and a square to spare each way.
box = (x + 2 * 8, y - 7 * 8, x + 26 * 8, y + 7 * 8)
probes = [(px, py) for py in range(box[1], box[3]) for px in range(box[0], box[2])]
differing = [p for p in probes if alone.getpixel(p) != seen.getpixel(p)]
if differing:
    p = differing[0]
    sys.exit(f"{len(differing)} of {len(probes)} box pixels differ, the first at {p}: "
             f"{alone.getpixel(p)} headless, {seen.getpixel(p)} on X11")
boxed = sum(1 for p in probes if alone.getpixel(p) != plain.getpixel(p))
if boxed < 400:
    sys.exit(f"no readout box: {boxed} pixels changed when the pointer came")
PYTHON
}

toolbox_search() { # --headless | --xvfb
# The search modules of the golden tables in the user's module folder: a
# click into the search bar gives it the keys, "osc" typed there orders the
# list's modules as tests/data/toolbox/search_osc.tsv does, with the scores
# best first; a click on the sheet takes the keys back, so "f" places a
# component there.
local data="$work/data/Tessark/Modules"
/usr/bin/python3 "$here/../../data/toolbox/make_hom.py" --search "$data" || fail "no search modules"
cat > "$work/search.txt" << 'SCRIPT'
wait-toolbox
move 900 20
click left
type osc
tick 100
toolbox-list
move 100 60
click left
key f
expect-done 1
SCRIPT
in_dir "$work" run 0 "$fixture" --script search.txt --log search.log --discard "$@"
grep '^toolbox ' "$work/search.log" > "$work/list.txt"
[[ -s "$work/list.txt" ]] || fail "the toolbox listed nothing: $(head -c 400 "$work/err")"
diff <(sed -n 's/^toolbox [0-9]* [0-9]* module "\(.*\)"$/\1/p' "$work/list.txt") \
  <(cut -f4 "$here/../../data/toolbox/search_osc.tsv") > "$work/diff.txt" ||
  fail "the modules found for \"osc\" are not the golden table's: $(cat "$work/diff.txt")"
awk '{ if (NR > 1 && $3 > last) exit 1; last = $3 }' "$work/list.txt" || fail "the list is not best first"
}

panes_x11() {
# The property pane and the navigator on the display: the frame's picture,
# taken by another client while tessark-edit waits, holds what they paint
# over the window's plain background (0xF0F0F0): the white list box and the
# zoom control's knob (0xFF6496DC) of the property pane, and the navigator's
# cell of the current level, the root's, the first (0xFFFAFAFA). The places
# follow from the panes' layout below the 800 x 600 window.
command -v import > /dev/null || exit 77
printf '%s\n' 'wait-toolbox' 'tick 4000' > "$work/panes.txt"
cat > "$work/panes.sh" << 'SHELL'
cd "$1" && shift
"$@" --script panes.txt > panes.out 2> panes.err &
sleep 3
frame=$(xdotool search --name 'v121\.tks' | head -1)
import -window "${frame:-root}" panes.png
wait $! || echo "tessark-edit failed: $(head -c 400 panes.err)" >&2
SHELL
display bash "$work/panes.sh" "$work" "$edit" "$fixture" || fail "the panes session failed"
/usr/bin/python3 - "$work/panes.png" << 'PYTHON' || fail "a pane is not painted on the display"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGB")
probes = {
    "the property pane's list box": ((100, 617), (255, 255, 255)),
    "the property pane's zoom knob": ((203, 617), (0x64, 0x96, 0xDC)),
    "the navigator's current cell": ((140, 730), (0xFA, 0xFA, 0xFA)),
}
wrong = [f"{name} at {at} is {image.getpixel(at)}, not {colour}"
         for name, (at, colour) in probes.items() if image.getpixel(at) != colour]
if wrong:
    sys.exit("; ".join(wrong))
PYTHON
}

# The session's checks: undo all gives the bytes saved right after loading,
# redo all the bytes before the undo, and the session changed something.
check_session() { # DIR
  cmp -s "$1/loaded.tks" "$1/edited.tks" && fail "$1: the session changed nothing"
  cmp -s "$1/loaded.tks" "$1/undone.tks" || fail "$1: undo all does not give the loaded bytes"
  cmp -s "$1/edited.tks" "$1/redone.tks" || fail "$1: redo all does not give the edited bytes"
}

session() { # SCRIPT
# A session script, headless: the history's depth at each step is what its
# expect-done lines say.
mkdir "$work/headless"
in_dir "$work/headless" run 0 "$fixture" --headless --script "$1"
check_session "$work/headless"
}

panel_session() {
# tests/editor/panel_session.tes, headless; the independent reader finds
# "gain" moved to (3, 6) at its size and "pan" two squares wider and one
# taller at its place.
session "$panel_script"
local dump
dump=$(/usr/bin/python3 "$here/../../oracles/schematic_dump.py" "$work/headless/edited.tks") ||
  fail "the edited file does not read"
grep -q 'panel pos=3,6 box=10x6 .* inner=1,1,6,4 ' <<< "$dump" || fail "gain was not moved: $dump"
grep -q 'panel pos=10,2 box=12x7 .* inner=1,1,8,5 ' <<< "$dump" || fail "pan was not resized: $dump"
}

props() {
# The root shows no panel though it holds the properties panel "props":
# deleting that and undoing shows none again, with the panel's own area.
printf '%s\n' 'save loaded.tks' 'select 30 170' 'key Delete' 'expect-done 1' 'save edited.tks' 'undo' \
  'save undone.tks' 'redo' 'save redone.tks' > "$work/props.txt"
mkdir "$work/props"
in_dir "$work/props" run 0 "$fixture" --headless --script "$work/props.txt"
check_session "$work/props"
}

display() { # a new Xvfb: XTest input on a shared display reaches other tests' windows
  if command -v Xvfb > /dev/null; then
    /usr/bin/python3 "$here/../../support/private_display.py" "$@"
  elif [[ -n ${DISPLAY:-} ]]; then
    flock "${TESSARK_BINARY_DIR:-/tmp}/x-pointer.lock" "$@"
  else
    exit 77
  fi
}

session_x11() { # SCRIPT
# The same session through real X events: the same bytes as headless, and
# the window's picture after redo all the same, pixel for pixel.
command -v Xvfb > /dev/null || [[ -n ${DISPLAY:-} ]] || exit 77
mkdir "$work/headless" "$work/x11"
# Side by side: the headless run needs no display.
(cd "$work/headless" && "$edit" "$fixture" --headless --script "$1" > out 2> err) &
headless=$!
(cd "$work/x11" && display "$edit" "$fixture" --script "$1" > out 2> err) ||
  fail "tessark-edit on X11 failed: $(head -c 400 "$work/x11/err")"
wait $headless || fail "tessark-edit headless failed: $(head -c 400 "$work/headless/err")"
check_session "$work/x11"
for name in loaded edited undone redone; do
  cmp -s "$work/headless/$name.tks" "$work/x11/$name.tks" || fail "$name.tks differs between headless and X11"
done
/usr/bin/python3 - "$work/headless/redone.png" "$work/x11/redone.png" << 'PYTHON' || fail "the X11 picture differs"
import sys
from PIL import Image
a, b = (Image.open(path).convert("RGBA") for path in sys.argv[1:3])
if a.size != b.size:
    sys.exit(f"sizes {a.size} and {b.size}")
differing = sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)
if differing:
    sys.exit(f"{differing} pixels differ")
PYTHON
}

xdotool_drag() {
# No script: xdotool drags the output port "out" 40 pixels right, then
# Ctrl+Z takes it back and Ctrl+S saves: the file is the one opened.
command -v xdotool > /dev/null || exit 77
display bash "$here/xdotool-drag.sh" "$edit" "$fixture" "$work" || fail "the xdotool session failed"
}

editbox_x11() { # DEMO_SCHEMATIC TKDUMP
# xdotool types into the demo's Level box, Tabs to the next box and types
# there; two Ctrl+Z and Ctrl+S give the opened texts back.
command -v xdotool > /dev/null && command -v xwininfo > /dev/null || exit 77
display bash "$here/xdotool-editbox.sh" "$edit" "$1" "$2" "$work" || fail "the edit box session failed"
}

code_x11() {
# xdotool edits a code component's value in its live editor; Ctrl+Z and
# Ctrl+S then give the opened file back.
command -v xdotool > /dev/null && command -v xwininfo > /dev/null || exit 77
display bash "$here/xdotool-code.sh" "$edit" "$fixture" "$work" || fail "the code editor session failed"
}

case $part in
code_x11) code_x11 ;;
editbox_x11) editbox_x11 "$4" "$5" ;;
session) session "$session_script" ;;
panel_session) panel_session ;;
toolbox) toolbox ;;
toolbox_search) toolbox_search --headless ;;
panes_x11) panes_x11 ;;
toolbox_search_x11)
  command -v Xvfb > /dev/null || exit 77
  toolbox_search --xvfb
  ;;
props) props ;;
session_x11) session_x11 "$session_script" ;;
panel_session_x11) session_x11 "$panel_script" ;;
clipboard_x11) clipboard_x11 ;;
readout_x11) readout_x11 ;;
xdotool) xdotool_drag ;;
roundtrip) roundtrip ;;
hints) hints ;;
keys) keys ;;
letters) letters ;;
x11) x11 ;;
*)
  echo "edit-script: unknown part $part" >&2
  exit 2
  ;;
esac
exit $((failures > 0))
