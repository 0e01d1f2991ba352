#!/usr/bin/env bash
# xdotool-code.sh TESSARK_EDIT FIXTURE WORK, on a display: a DSP code
# component whose output is 0.25 is placed into the fixture and given its
# code headless; then tessark-edit runs with no script and xdotool clicks
# into the code, selects "0.25", types "0.5" and clicks outside. xwininfo
# lists the live editor while it is open and not after, the input focus is
# back where it was, Ctrl+S saves the new code, and Ctrl+Z then Ctrl+S give
# the file as it was opened.
set -uo pipefail
edit=$1
fixture=$2
work=$3
cd "$work" || exit 1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# The code component's text area: one grid unit right of its bounds and one
# down, at zoom 8; the code is one line.
printf '%s\n' 'place 154 400 300' 'save placed.tks' > place.txt
"$edit" "$fixture" --headless --script place.txt --log place.log > /dev/null 2>&1 || fail "placing the code component"
read -r left top < <(sed -n 's/^placed 154 at \([0-9]*\),\([0-9]*\) .*/\1 \2/p' place.log)
[[ -n ${left:-} ]] || fail "no placed line: $(cat place.log)"
code_x=$(((left + 2) * 8))
code_y=$(((top + 1) * 8))
# The code is typed through the display, so that the edit ends and compiles.
printf '%s\n' "move $((code_x + 4)) $((code_y + 4))" 'click 1' 'type streamout y; y = 0.25;' 'move 760 580' 'click 1' \
  'expect-done 1' 'save code.tks' > code.txt
"$edit" placed.tks --script code.txt > code.out 2>&1 || fail "typing the code: $(grep -v ALSA code.out | head -c 400)"
grep -aq 'streamout y; y = 0.25;' code.tks || fail "the fixture holds no code"
"$edit" code.tks --headless --save loaded.tks > /dev/null 2>&1 || fail "loading the fixture"

"$edit" loaded.tks --save edited.tks --log x11.log > x11.out 2>&1 &
pid=$!
trap 'kill $pid 2> /dev/null; wait $pid 2> /dev/null' EXIT
window=$(xdotool search --sync --onlyvisible --name '^loaded\.tks' | head -1)
[[ -n $window ]] || fail "no window"
for _ in $(seq 50); do
  xdotool windowfocus --sync "$window" 2> /dev/null && break
  sleep 0.1
done
# The window answers the pointer once a move over it gives a hint.
for step in $(seq 300); do
  xdotool mousemove --sync --window "$window" $((100 + step % 2)) 500
  grep -q '^hint' x11.log 2> /dev/null && break
  sleep 0.1
done
# A press on the sheet gives the schematic window the keys, as a person's
# first click does; the editor must give them back to it.
xdotool mousemove --sync --window "$window" 100 500 click 1
for _ in $(seq 100); do
  [[ $(xdotool getwindowfocus) != "$window" ]] && break
  sleep 0.1
done
focus=$(xdotool getwindowfocus)
[[ $focus != "$window" ]] || fail "a press on the sheet left the focus on the frame"
windows() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | sort; }
windows > before.txt

xdotool mousemove --sync --window "$window" $((code_x + 4)) $((code_y + 4)) click 1
# The live editor is the window that appears with the text area's size.
editor=
for _ in $(seq 300); do
  editor=$(xwininfo -root -tree | grep -F -v -f before.txt | sed -n 's/^ *\(0x[0-9a-f]*\) .* 160x144+.*/\1/p' | head -1)
  [[ -n $editor ]] && break
  sleep 0.1
done
[[ -n $editor ]] || fail "xwininfo lists no editor window"
for _ in $(seq 100); do
  [[ $(xdotool getwindowfocus) == $((editor)) ]] && break
  sleep 0.1
done
[[ $(xdotool getwindowfocus) == $((editor)) ]] || fail "the editor did not take the focus"
xdotool key End Left shift+Left shift+Left shift+Left shift+Left
xdotool type --delay 20 0.5
xdotool mousemove --sync --window "$window" 760 580 click 1
for _ in $(seq 300); do
  grep -q 'title "loaded.tks \*"' x11.log && ! windows | grep -qx "$editor" && break
  sleep 0.1
done
grep -q 'title "loaded.tks \*"' x11.log || fail "the edit recorded nothing"
! windows | grep -qx "$editor" || fail "xwininfo still lists the editor"
[[ $(xdotool getwindowfocus) == "$focus" ]] || fail "the focus is on $(xdotool getwindowfocus), not $focus"

saved() { grep -c '^saved' x11.log; }
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 300); do
  [[ $(saved) -ge 1 ]] && break
  sleep 0.1
done
grep -aq 'streamout y; y = 0.5;' edited.tks || fail "the saved code is not the typed one"
xdotool key --clearmodifiers ctrl+z
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 300); do
  [[ $(saved) -ge 2 ]] && break
  sleep 0.1
done
grep -q '^title "loaded.tks"$' x11.log || fail "Ctrl+Z left the mark"
cmp loaded.tks edited.tks || fail "Ctrl+Z did not give the opened file back"
