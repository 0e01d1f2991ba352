#!/usr/bin/env bash
# The editor as a person meets it, judged by what shows.
#   newcomer.sh BIN_DIR PART
# BIN_DIR is the build folder (the tools under tools/NAME/NAME, plugrt64.so
# at its top). Parts:
#   file_kinds   the demo's plug-in stream opens in the editor and saves back
#                byte for byte; tkdump turns it into a schematic file and back;
#                tessark-render and tessark-pack take the schematic file;
#                tessark-play names a missing output component as the cause;
#                no line of the sound library's own reaches stderr.
#   toolbox      every toolbox item has a name; the words a newcomer tries find
#                something; "float" finds Float first. (Knobs and levels are
#                modules of the module folders, which a build tree has none of.)
#   make_module  a band over the demo made into a module and undone saves the
#                opened bytes (the Level preset's 0.5 among them).
#   close        closing with unsaved changes asks; headless, changes left
#                unsaved need --save or --discard.
#   play         tessark-play names the cause when nothing plays: a sound
#                output without --ds-out, an ASIO driver that does not open.
#   tkdump_asio  tkdump reads the demo with an ASIO output, with a fresh
#                configuration and no display, ends and writes the driver's
#                error out; tkdump_asio_x11 the same on a display.
#   panel_click  a plain click on the demo's Level knob saves the opened
#                bytes (the knob sends the value it shows); a drag on it
#                changes them (the click reached the knob).
#   action_bar   a new module's action bar: the Create Standalone button's
#                letters stand side by side, not printed over one another.
#   device_x11   on a display, with no JACK server: the ASIO output's error
#                at load comes as a box over the editor's window, which is
#                up, drawn and working (its toolbox fills) behind it.
#   fields_x11   on a display: "float" typed into the search field and "abc"
#                into the rename box show on the screen as the drawing layer
#                drew them (another client's picture of the field), and the
#                list names Float first; the strip under the toolbox's list
#                shows the toolbox's background.
#   value_x11    on a display, by xdotool: "72.5" typed into a value box and
#                Return: the box shows it as the drawing layer draws it, and
#                is never black; the frame's close box with the change
#                unsaved asks in a box on the display, and Yes saves.
#   standalone_x11  on a display: the demo with its devices, banded into a
#                module at zoom 3, goes through Create Standalone: xdotool
#                checks the 64-bit target, types a name and a folder over the
#                defaults, turns launching and packing off and presses OK;
#                every other box is pictured and answered. The application
#                lies where the dialog said, and its --render-wav of the
#                demo's score is not silent.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1
part=$2
source=$(cd "$(dirname "$0")/../../.." && pwd)
# A command on an X server of its own.
private_display=(/usr/bin/python3 "$source/tests/support/private_display.py")
edit=$bin/tools/tessark-edit/tessark-edit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$bin/tools/tessark-demo-schematic/tessark-demo-schematic" --out "$work/demo.tks" > /dev/null ||
  { echo "FAIL: no demo schematic" >&2; exit 1; }

file_kinds() {
  cd "$work" || return
  "$edit" demo.tks --headless --save same.tks > out.txt 2> err.txt || fail "the editor does not open the demo: $(head -c 400 err.txt)"
  same_bytes demo.tks same.tks || fail "the demo saved unchanged differs from the demo"
  ! grep -q 'ALSA lib' err.txt || fail "the sound library prints its own errors: $(grep -m1 'ALSA lib' err.txt)"
  "$bin/tools/tkdump/tkdump" --convert schematic demo.tks schematic.tks || fail "tkdump cannot write a schematic file"
  "$bin/tools/tkdump/tkdump" --convert stream schematic.tks stream.tks || fail "tkdump cannot write a stream"
  "$bin/tools/tkdump/tkdump" demo.tks | tail -n +2 > demo.txt
  "$bin/tools/tkdump/tkdump" schematic.tks > schematic.txt
  "$bin/tools/tkdump/tkdump" stream.tks | tail -n +2 > stream.txt
  diff -q demo.txt schematic.txt > /dev/null || fail "the schematic file's tree differs from the demo's"
  diff -q demo.txt stream.txt > /dev/null || fail "the tree converted back differs from the demo's"
  "$edit" schematic.tks --headless --save schematic-again.tks 2> err.txt || fail "the editor does not open its own file"
  same_bytes schematic.tks schematic-again.tks || fail "the schematic file saved unchanged differs from it"
  "$bin/tools/tessark-render/tessark-render" schematic.tks --out render.png > /dev/null 2> err.txt ||
    fail "tessark-render refuses the editor's file: $(head -c 400 err.txt)"
  "$bin/tools/tessark-pack/tessark-pack" --runtime "$bin/plugrt64.so" --stream schematic.tks --out Packed.so 2> err.txt ||
    fail "tessark-pack refuses the editor's file: $(head -c 400 err.txt)"
  "$bin/tools/tessark-play/tessark-play" demo.tks --seconds 1 > /dev/null 2> err.txt && fail "tessark-play played a stream without output"
  grep -q 'no audio device output' err.txt || fail "tessark-play blames the devices: $(head -c 300 err.txt)"
  "$edit" Packed.so --headless --save from-plugin.tks 2> err.txt || fail "the editor does not open a plug-in: $(head -c 400 err.txt)"
  "$bin/tools/tkdump/tkdump" from-plugin.tks | tail -n +2 > from-plugin.txt
  diff -q demo.txt from-plugin.txt > /dev/null || fail "the plug-in's tree differs from the demo's"
}

toolbox() {
  local search=$bin/tools/toolbox-search/toolbox-search
  "$search" "" > all.tsv || fail "toolbox-search failed"
  local empty
  empty=$(awk -F'\t' '$4 == ""' all.tsv | wc -l)
  [[ $empty == 0 ]] || fail "$empty toolbox items have no name"
  awk -F'\t' 'length($4) > 40 { print $4 }' all.tsv > long.txt
  [[ ! -s long.txt ]] || fail "items named by a sentence: $(head -3 long.txt)"
  for word in sine oscillator midi add multiply float; do
    "$search" "$word" > found.tsv
    [[ -s found.tsv ]] || fail "\"$word\" finds nothing"
  done
  "$search" float | head -1 | cut -f4 > first.txt
  [[ $(cat first.txt) == Float ]] || fail "\"float\" lists \"$(cat first.txt)\" first, not Float"
}

# Equal bytes: stored machine code holds none of the process's addresses.
same_bytes() { # A B
  cmp -s "$1" "$2" || { echo "$1 and $2 differ: $(cmp "$1" "$2" 2>&1 | head -1)"; return 1; }
}

make_module() {
  cd "$work" || return
  # At zoom 4 the whole demo shows, and the band starts on empty sheet.
  "$edit" demo.tks --headless --zoom 4 --save opened.tks 2> err.txt || fail "the demo does not open: $(head -c 400 err.txt)"
  cat > band.txt << 'SCRIPT'
drag 795 595 1 1 12
action 3
expect-done 1
save made.tks
undo
save undone.tks
redo
undo
save undone-again.tks
SCRIPT
  "$edit" demo.tks --headless --zoom 4 --script band.txt --discard --log band.log 2> err.txt ||
    fail "the band made into a module failed: $(head -c 400 err.txt)"
  grep -q '^saved "made.tks"' band.log || fail "no module was made"
  for undone in undone.tks undone-again.tks; do
    same_bytes opened.tks "$undone" || fail "Make Module undone ($undone) is not the opened file"
  done
  same_bytes opened.tks made.tks > /dev/null 2>&1 && fail "Make Module changed nothing"
  # The Level preset's record: its program value and current value, 0.5.
  /usr/bin/python3 - made.tks << 'PYTHON' || fail "the module made lost the Level preset's 0.5"
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
data = archive.read(archive.namelist()[0])
# int32 1 (one program), then 0.5f, the lock byte and 0.5f again.
if bytes.fromhex("01000000" "0000003f" "00" "0000003f") not in data:
    sys.exit("no preset record holding 0.5")
PYTHON
}

close() {
  cd "$work" || return
  printf '%s\n' 'place 11 300 300' 'answer cancel' 'close' 'answer no' 'close' > close.txt
  "$edit" demo.tks --headless --script close.txt --log close.log 2> err.txt || fail "the close script failed: $(head -c 400 err.txt)"
  grep -q 'Save the changes to demo.tks before closing?' err.txt || fail "closing a modified window asks nothing"
  grep -q '^close: cancelled' close.log || fail "Cancel did not keep the window"
  grep -q '^close: discarded' close.log || fail "No did not discard"
  printf '%s\n' 'place 11 300 300' 'answer yes' 'close' > save.txt
  "$edit" demo.tks --headless --script save.txt --save saved.tks --log save.log 2> err.txt ||
    fail "the save on close failed: $(head -c 400 err.txt)"
  grep -q '^saved "saved.tks"' save.log || fail "Yes did not save"
  grep -q '^title "demo.tks"' save.log || fail "the title keeps its mark after the save"
  printf '%s\n' 'place 11 300 300' > edit.txt
  "$edit" demo.tks --headless --script edit.txt 2> err.txt && fail "unsaved changes were dropped without a word"
  grep -q 'not saved' err.txt || fail "the refusal does not say why: $(head -c 400 err.txt)"
  "$edit" demo.tks --headless --script edit.txt --discard 2> err.txt || fail "--discard is refused"
}

play() {
  cd "$work" || return
  local play=$bin/tools/tessark-play/tessark-play
  local cases=("ds|plays through a sound output component.*--ds-out")
  # With a JACK server running the driver opens.
  jack_lsp > /dev/null 2>&1 || cases+=("asio|the ASIO driver could not be opened: .*no JACK server is running")
  local entry device expected
  for entry in "${cases[@]}"; do
    device=${entry%%|*}
    expected=${entry#*|}
    "$bin/tools/tessark-demo-schematic/tessark-demo-schematic" --device "$device" --out "$device.tks" > /dev/null ||
      { fail "no demo with a $device output"; continue; }
    # Without a display the driver's box is written out, not waited on.
    env -u DISPLAY "$play" "$device.tks" --seconds 1 > /dev/null 2> err.txt &&
      { fail "tessark-play played the $device demo"; continue; }
    grep -q "^tessark-play: .*$expected" err.txt || fail "$device: tessark-play does not say why: $(grep -m1 '^tessark-play' err.txt)"
  done
}

# The window backend's first use raced with the GUI thread's ASIO error box
# and could wait forever; on a display the box was still up when the
# process's statics went. Each run has a fresh configuration.
dump_asio() { # RUN [COMMAND...]
  local run=$1
  shift
  rm -rf "$work/config-$run"
  XDG_CONFIG_HOME="$work/config-$run" "$@" timeout 40 "$bin/tools/tkdump/tkdump" asio.tks > dump.txt 2> err.txt
  local status=$?
  [[ $status != 124 ]] || { fail "tkdump hangs on the ASIO demo (run $run)"; return 1; }
  [[ $status == 0 ]] || { fail "tkdump failed on the ASIO demo (run $run): $(grep -m3 'ERROR\|tkdump' err.txt)"; return 1; }
  grep -q '^module "' dump.txt || { fail "tkdump printed no tree (run $run)"; return 1; }
  # Without a JACK server the driver does not open, and a dump says so on stderr.
  jack_lsp > /dev/null 2>&1 || grep -q 'ASIO Error' err.txt || fail "the driver's error is not written out (run $run)"
}

asio_demo() {
  cd "$work" || return 1
  "$bin/tools/tessark-demo-schematic/tessark-demo-schematic" --device asio --out asio.tks > /dev/null ||
    { fail "no demo schematic with an ASIO output"; return 1; }
}

tkdump_asio() {
  asio_demo || return
  local run
  for run in 1 2 3 4; do
    dump_asio "$run" env -u DISPLAY || return
  done
}

tkdump_asio_x11() {
  command -v Xvfb > /dev/null || exit 77
  asio_demo || return
  dump_asio x11 "${private_display[@]}"
}

panel_click() {
  cd "$work" || return
  "$edit" demo.tks --headless --save opened.tks 2> err.txt || { fail "the demo does not open: $(head -c 400 err.txt)"; return; }
  # The knob is the module holding the vertical drag (primitive 108): its
  # circle lies about 4 grid units in from the module's corner, at zoom 8.
  local point
  point=$("$bin/tools/tkdump/tkdump" demo.tks | /usr/bin/python3 -c '
import re, sys
modules = []
for line in sys.stdin:
    depth = len(line) - len(line.lstrip())
    found = re.search(r"module \"[^\"]*\" at (\d+),(\d+)", line)
    if found:
        modules = [m for m in modules if m[0] < depth] + [(depth, int(found[1]), int(found[2]))]
    elif re.search(r"\] 108 ", line):
        _, x, y = modules[-1]
        print((x + 4) * 8, (y + 4) * 8 - 2)
        break
')
  [[ -n $point ]] || { fail "no knob in the demo"; return; }
  printf '%s\n' "move $point" 'click left' 'tick 200' 'save clicked.tks' > click.txt
  "$edit" demo.tks --headless --script click.txt --discard 2> err.txt || fail "the click session failed: $(head -c 400 err.txt)"
  same_bytes opened.tks clicked.tks || fail "a plain click on the knob changed the saved file"
  local x=${point% *} y=${point#* }
  printf '%s\n' "drag $x $y $x $((y - 40)) 8" 'tick 200' 'save dragged.tks' > knob-drag.txt
  "$edit" demo.tks --headless --script knob-drag.txt --discard 2> err.txt || fail "the drag session failed: $(head -c 400 err.txt)"
  same_bytes opened.tks dragged.tks > /dev/null 2>&1 && fail "a drag on the knob changed nothing: the click missed it"
}

action_bar() {
  cd "$work" || return
  local fixture=$here/../../data/schematic_fixtures/v121.tks
  printf '%s\n' 'place 1 500 400' 'select 510 410' 'screenshot bar.png' > bar.txt
  "$edit" "$fixture" --headless --zoom 16 --script bar.txt --discard --log bar.log 2> err.txt ||
    fail "the action bar session failed: $(head -c 400 err.txt)"
  /usr/bin/python3 - bar.png bar.log << 'PYTHON' || fail "the Create Standalone button does not show its three letters"
import re, sys
from PIL import Image
z = 16
picture = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, re.search(r"placed 1 at (\d+),(\d+) size (\d+)x(\d+)", open(sys.argv[2]).read()).groups())
# A module without pins shows eight buttons; Create Standalone is the last.
left = x * z + z // 2 + 7 * 2 * z
top = (y + h) * z + 1
def ink(p):
    return max(p) < 130 and max(p) - min(p) < 20
columns = [cx for cx in range(left - 4, left + 2 * z + 4)
           if any(ink(picture.getpixel((cx, cy))) for cy in range(top, top + 2 * z))]
if not columns:
    sys.exit("no ink in the button")
span = columns[-1] - columns[0] + 1
# Three capitals of 1.1 z in a row span about 1.75 z; two letters' worth,
# the middle one printed over its neighbours, about 1.4 z.
if span < 1.6 * z:
    sys.exit(f"the letters span {span} pixels, less than three letters' width")
PYTHON
}

device_x11() {
  command -v xdotool > /dev/null && command -v import > /dev/null || exit 77
  # With a JACK server running the device opens and nothing is said.
  ! jack_lsp > /dev/null 2>&1 || exit 77
  cd "$work" || return
  "$bin/tools/tessark-demo-schematic/tessark-demo-schematic" --device asio --out asio.tks > /dev/null ||
    { fail "no demo schematic with an ASIO output"; return; }
  printf '%s\n' 'wait-toolbox' 'toolbox-list' 'tick 60000' > device.txt
  cat > device.sh << 'SHELL'
cd "$1" && shift
"$@" --script device.txt --discard --log device.log > device.out 2> device.err &
editor=$!
box=
for _ in $(seq 300); do
  box=$(xdotool search --name '^Tessark$' 2> /dev/null | head -1)
  [[ -n $box ]] && break
  sleep 0.1
done
[[ -n $box ]] || { echo "no box" > verdict.txt; kill $editor; wait $editor; exit 0; }
sleep 2
xdotool search --onlyvisible --name '^asio\.tks$' > editor-window.txt 2> /dev/null
import -window root behind.png
xdotool key --window "$box" Return
sleep 1
xdotool search --name '^Tessark$' > box-after.txt 2> /dev/null
kill $editor
wait $editor
exit 0
SHELL
  "${private_display[@]}" bash device.sh "$work" "$edit" asio.tks || fail "the device session failed"
  [[ ! -e verdict.txt ]] || { fail "no box tells of the ASIO device's error: $(head -c 300 device.err)"; return; }
  [[ -s editor-window.txt ]] || fail "the editor's window is not up while the device's box shows"
  [[ ! -s box-after.txt ]] || fail "Return does not close the device's box"
  # The toolbox loads in run-loop slices: filled behind the box, the editor
  # was not held up by it.
  grep -q '^toolbox ' device.log || fail "the toolbox did not fill while the box was up"
  # The schematic is drawn behind the box: many colours, not a blank window.
  /usr/bin/python3 - behind.png << 'PYTHON' || fail "the editor's window behind the box is not drawn"
import sys
from PIL import Image
screen = Image.open(sys.argv[1]).convert("RGB").crop((0, 0, 800, 600))
colours = len(set(screen.getdata()))
if colours < 50:
    sys.exit(f"{colours} colours in the schematic's window")
PYTHON
}

fields_x11() {
  command -v xdotool > /dev/null && command -v import > /dev/null || exit 77
  cd "$work" || return
  cat > fields.txt << 'SCRIPT'
wait-toolbox
move 900 20
click left
type float
tick 300
toolbox-list
focus-picture search.png
tick 4000
move 100 60
click left
place 11 200 200
select 204 204
action 1
type abc
tick 300
focus-picture rename.png
tick 4000
key Escape
drag 760 570 100 300 8
tick 300
focus-picture status.png
tick 4000
SCRIPT
  cat > watch.sh << 'SHELL'
# Takes the focused window's picture from the display once the editor has
# written its own picture of it. At zoom 4 the whole demo shows, and the band
# starts on empty sheet.
cd "$1" && shift
"$@" --zoom 4 --script fields.txt --discard --log fields.log > fields.out 2> fields.err &
editor=$!
for name in search rename status; do
  for _ in $(seq 200); do [[ -s $name.png ]] && break; sleep 0.1; done
  sleep 0.5
  import -window "$(xdotool getwindowfocus)" "shown-$name.png"
done
import -window root screen.png
wait $editor || echo "tessark-edit failed: $(head -c 400 fields.err)" >&2
SHELL
  "${private_display[@]}" bash watch.sh "$work" "$edit" demo.tks || fail "the fields session failed"
  grep '^toolbox ' fields.log | head -1 > first.txt
  grep -q '"Float"$' first.txt || fail "the search lists $(cat first.txt) first, not Float"
  # The status line below the navigator (y 752 to 772 of the frame at the
  # screen's corner) says what the band selected.
  grep -q '^hint "" "[0-9]* Components Selected"' fields.log || fail "no hint for the band's selection"
  /usr/bin/python3 - screen.png << 'PYTHON' || fail "the status line shows no text"
import sys
from PIL import Image
screen = Image.open(sys.argv[1]).convert("RGB")
band = [screen.getpixel((x, y)) for x in range(0, 400) for y in range(754, 771)]
light = sum(1 for p in band if min(p) > 230)
dark = sum(1 for p in band if max(p) < 100)
if light < len(band) // 2:
    sys.exit(f"only {light} of {len(band)} pixels are the status line's background")
if dark < 30:
    sys.exit(f"{dark} dark pixels in the status line")
PYTHON
  # Below the toolbox's list (x 800 to 1099) the frame keeps a strip of its
  # own (y 766 to 771): its background, not black.
  /usr/bin/python3 - screen.png << 'PYTHON' || fail "a black strip under the toolbox's last row"
import sys
from PIL import Image
screen = Image.open(sys.argv[1]).convert("RGB")
black = sum(1 for x in range(800, 1100) for y in range(766, 772) if max(screen.getpixel((x, y))) < 40)
if black:
    sys.exit(f"{black} black pixels")
PYTHON
  for name in search rename; do
    /usr/bin/python3 - "$name.png" "shown-$name.png" << 'PYTHON' || fail "the $name field does not show its text"
import sys
from PIL import Image
drawn = Image.open(sys.argv[1]).convert("RGB")
shown = Image.open(sys.argv[2]).convert("RGB")
dark = sum(1 for p in drawn.getdata() if max(p) < 128)
if dark < 20:
    sys.exit(f"{sys.argv[1]}: {dark} dark pixels, no text drawn")
if drawn.size != shown.size:
    sys.exit(f"the display's field is {shown.size}, the drawn one {drawn.size}")
differ = sum(1 for a, b in zip(drawn.getdata(), shown.getdata()) if max(abs(x - y) for x, y in zip(a, b)) > 8)
if differ > drawn.size[0] * drawn.size[1] // 50:
    sys.exit(f"{differ} pixels on the display differ from the drawn text")
PYTHON
  done
}

value_x11() {
  command -v xdotool > /dev/null && command -v import > /dev/null || exit 77
  cd "$work" || return
  export XDG_CONFIG_HOME="$work/config"
  # The Float "Width" at (X, Y): its value box spans grid units X+1 to X+11
  # across and Y to Y+2 down, at zoom 8.
  local box_x box_y
  read -r box_x box_y < <("$bin/tools/tkdump/tkdump" demo.tks | sed -n 's/.* 11 "Width" at \([0-9]*\),\([0-9]*\)$/\1 \2/p' | head -1)
  [[ -n $box_x ]] || { fail "the demo has no Width box"; return; }
  cat > value.sh << 'SHELL'
# A person's session: a click into the Width box, "72.5" typed over its
# value, Return; pictures of the display at once and later; then the
# frame's close box, whose question is pictured and answered with Return.
cd "$1" && shift
x=$1 y=$2
shift 2
"$@" --zoom 8 --save typed.tks --log value.log > value.out 2> value.err &
editor=$!
trap 'kill $editor 2> /dev/null' EXIT
window=$(xdotool search --sync --onlyvisible --name '^demo\.tks' | head -1)
# The window answers the pointer once a move over it gives a hint.
for step in $(seq 300); do
  xdotool mousemove --sync --window "$window" $((300 + step % 2)) 300
  grep -q '^hint' value.log 2> /dev/null && break
  sleep 0.1
done
windows() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | sort; }
windows > before.txt
xdotool mousemove --sync --window "$window" "$x" "$y" click 1
field=
for _ in $(seq 300); do
  for candidate in $(windows | grep -F -v -x -f before.txt); do
    [[ $(xdotool getwindowfocus) == $((candidate)) ]] && field=$candidate
  done
  [[ -n $field ]] && break
  sleep 0.1
done
[[ -n $field ]] || { echo "no value field took the keyboard" > verdict.txt; exit 0; }
xdotool key End shift+Home
xdotool type --delay 20 72.5
xdotool key Return
for _ in $(seq 300); do
  windows | grep -qx "$field" || break
  sleep 0.1
done
xdotool mousemove 700 20
for shot in 1 2 3 4; do
  import -window root "after-$shot.png"
  sleep 0.5
done
/usr/bin/python3 "$WM_CLOSE" "$window"
box=
for _ in $(seq 300); do
  box=$(xdotool search --onlyvisible --name '^tessark-edit$' 2> /dev/null | head -1)
  [[ -n $box ]] && break
  sleep 0.1
done
[[ -n $box ]] || { echo "closing asked nothing on the display" > verdict.txt; exit 0; }
sleep 0.5
import -window "$box" prompt.png
xdotool windowfocus --sync "$box" key Return
for _ in $(seq 300); do
  kill -0 $editor 2> /dev/null || break
  sleep 0.1
done
kill -0 $editor 2> /dev/null && echo "Yes did not close the window" > verdict.txt
wait $editor
exit 0
SHELL
  WM_CLOSE=$here/wm-close.py "${private_display[@]}" \
    bash value.sh "$work" $(((box_x + 3) * 8)) $(((box_y + 1) * 8)) "$edit" demo.tks || fail "the value session failed"
  [[ ! -e verdict.txt ]] || { fail "$(cat verdict.txt): $(head -c 300 value.err)"; return; }
  grep -q '^saved "typed.tks"' value.log || { fail "Yes on the question saved nothing"; return; }
  "$bin/tools/tkdump/tkdump" --texts typed.tks > typed.txt
  grep -q ' 11 "Width" .* text="72.5"$' typed.txt || fail "the Width box does not hold 72.5"
  # The drawing layer's own picture of the saved schematic and of the
  # opened one, at the same zoom and size.
  "$edit" typed.tks --headless --zoom 8 --screenshot typed.png --discard 2> err.txt || fail "no picture of the saved file"
  "$edit" demo.tks --headless --zoom 8 --screenshot opened.png --discard 2> err.txt || fail "no picture of the opened file"
  /usr/bin/python3 - "$box_x" "$box_y" << 'PYTHON' || fail "the value box does not show the typed 72.5"
import sys
from PIL import Image
x, y = int(sys.argv[1]), int(sys.argv[2])
area = ((x + 1) * 8, y * 8 + 2, (x + 10) * 8, (y + 2) * 8 - 2)
def crop(name):
    return list(Image.open(name).convert("RGB").crop(area).getdata())
def differing(a, b):
    return sum(1 for p, q in zip(a, b) if max(abs(i - j) for i, j in zip(p, q)) > 24)
typed, opened = crop("typed.png"), crop("opened.png")
if differing(typed, opened) < 20:
    sys.exit("the drawing layer draws 72.5 as it draws 50")
for shot in (1, 2, 3, 4):
    shown = crop(f"after-{shot}.png")
    black = sum(1 for p in shown if max(p) < 40)
    if black > len(shown) // 4:
        sys.exit(f"picture {shot} after Return: {black} of {len(shown)} pixels black")
# By the last picture the box is drawn with its value.
off = differing(shown, typed)
if off > len(shown) // 50:
    sys.exit(f"{off} of {len(shown)} pixels differ from the box drawn with 72.5")
PYTHON
  # The question as the display shows it: a box with text in it.
  /usr/bin/python3 - prompt.png << 'PYTHON' || fail "the save question shows no text"
import sys
from PIL import Image
box = Image.open(sys.argv[1]).convert("RGB")
dark = sum(1 for p in box.getdata() if max(p) < 100)
if box.size[0] < 200 or dark < 200:
    sys.exit(f"a box of {box.size} with {dark} dark pixels")
PYTHON
}

standalone_x11() {
  command -v xdotool > /dev/null && command -v import > /dev/null || exit 77
  cd "$work" || return
  export XDG_CONFIG_HOME="$work/config"
  mkdir -p apps
  "$bin/tools/tessark-demo-schematic/tessark-demo-schematic" --device asio --out app.tks > /dev/null ||
    { fail "no demo schematic with devices"; return; }
  /usr/bin/python3 "$source/scripts/make-demo-midi.py" demo.mid > /dev/null || { fail "no score"; return; }
  # At zoom 3 the whole demo shows: a band over the window takes all of it
  # into a module, which Create Standalone exports once it is selected. A
  # headless run first says where the module lands.
  printf '%s\n' 'drag 795 595 1 1 12' 'action 3' 'expect-done 1' 'save made.tks' > band.txt
  "$edit" app.tks --headless --zoom 3 --script band.txt --discard 2> err.txt || { fail "no module made: $(head -c 400 err.txt)"; return; }
  local x y
  read -r x y < <(TESSARK_WINDOW_BACKEND=headless "$bin/tools/tkdump/tkdump" made.tks 2> /dev/null | sed -n 's/^  \[0\] module "" at \([0-9]*\),\([0-9]*\) .*/\1 \2/p')
  [[ -n $x ]] || { fail "the band made no single module"; return; }
  printf '%s\n' 'drag 795 595 1 1 12' 'action 3' 'expect-done 1' "select $(((x + 1) * 3)) $(((y + 1) * 3))" 'action 12' \
    'tick 300' > standalone.txt
  cat > drive.sh << 'SHELL'
# The dialog filled in as a person does: the 64-bit target checked, a name
# and a folder typed over the defaults, no launch and no packing. Every other box (a device
# that cannot open, a warning, where the application went) is pictured and
# answered with Return.
cd "$1" && shift
"$@" --zoom 3 --script standalone.txt --discard --log standalone.log > standalone.out 2> standalone.err &
editor=$!
# Rows of 28 pixels from y 12; the fields from x 160 (ControlDialogWindow).
row() { echo $((12 + $1 * 28 + 11)); }
fill() { # DIALOG
  sleep 0.5
  import -window "$1" dialog-opened.png
  xdotool mousemove --sync --window "$1" 19 "$(row 8)" click 1
  xdotool mousemove --sync --window "$1" 300 "$(row 1)" click 1
  xdotool key End shift+Home
  xdotool type --delay 20 "Demo App"
  xdotool mousemove --sync --window "$1" 300 "$(row 9)" click 1
  xdotool key End shift+Home
  xdotool type --delay 20 "$PWD/apps"
  xdotool mousemove --sync --window "$1" 19 "$(row 14)" click 1
  xdotool mousemove --sync --window "$1" 19 "$(row 21)" click 1
  sleep 0.5
  import -window "$1" dialog-filled.png
  xdotool mousemove --sync --window "$1" 316 685 click 1
}
boxes=0
filled=
touch answered.txt
while kill -0 $editor 2> /dev/null; do
  for window in $(xdotool search --onlyvisible --name '.' 2> /dev/null); do
    grep -qx "$window" answered.txt && continue
    name=$(xdotool getwindowname "$window" 2> /dev/null)
    # The editor, and the progress box, whose Return would cancel.
    [[ -z $name || $name == app.tks* || $name == "Please wait" ]] && continue
    echo "$window" >> answered.txt
    if [[ $name == "Create Standalone" && -z $filled ]]; then
      filled=1
      fill "$window"
      continue
    fi
    boxes=$((boxes + 1))
    sleep 0.5
    import -window "$window" "box-$boxes.png"
    echo "box $boxes: $name" >> boxes.txt
    xdotool windowfocus --sync "$window" key Return 2> /dev/null
  done
  sleep 0.2
done
wait $editor || echo "tessark-edit failed: $(head -c 400 standalone.err)" >&2
[[ -n $filled ]] || echo "no Create Standalone dialog" >&2
SHELL
  "${private_display[@]}" bash drive.sh "$work" "$edit" app.tks || fail "the Create Standalone session failed"
  # What the dialog said when OK was pressed: the typed name and folder show.
  /usr/bin/python3 - dialog-filled.png << 'PYTHON' || fail "the dialog does not show the typed name and folder"
import sys
from PIL import Image
dialog = Image.open(sys.argv[1]).convert("RGB")
for what, top in (("name", 40), ("64-bit folder", 264)):
    field = dialog.crop((162, top + 2, 446, top + 20))
    dark = sum(1 for p in field.getdata() if max(p) < 100)
    if dark < 40:
        sys.exit(f"the {what} field shows {dark} dark pixels")
PYTHON
  local app="$work/apps/Demo App (64)"
  [[ -x $app ]] || { fail "no application where the dialog said: $(ls -R apps | head -5); boxes: $(cat boxes.txt 2> /dev/null)"; return; }
  TESSARK_WINDOW_BACKEND=headless "$app" --render-wav played.wav --seconds 14 --midi demo.mid > render.out 2>&1 ||
    { fail "the application does not render: $(head -c 400 render.out)"; return; }
  /usr/bin/python3 - played.wav "$source/scripts" << 'PYTHON' || fail "the application's render of the score is silent"
import sys
sys.path.insert(0, sys.argv[2])
import numpy
from riff_wave import first_channel, read_riff
tag, channels, rate, bits, samples = read_riff(sys.argv[1])
values = numpy.frombuffer(samples, dtype="<f4" if tag == 3 else "<i2").astype(numpy.float64)
if tag != 3:
    values /= 32768.0
peak = numpy.abs(first_channel(values, channels)).max()
if not peak > 0.01:
    sys.exit(f"peak {peak}")
PYTHON
}

case $part in
file_kinds) file_kinds ;;
toolbox) cd "$work" && toolbox ;;
make_module) make_module ;;
close) close ;;
play) play ;;
tkdump_asio) tkdump_asio ;;
tkdump_asio_x11) tkdump_asio_x11 ;;
panel_click) panel_click ;;
action_bar) action_bar ;;
device_x11) device_x11 ;;
fields_x11) fields_x11 ;;
standalone_x11) standalone_x11 ;;
value_x11) value_x11 ;;
*) echo "unknown part $part" >&2; exit 2 ;;
esac
exit $((failures > 0))
