#!/usr/bin/env bash
# xdotool-drag.sh TESSARK_EDIT FIXTURE WORK, on a display: tessark-edit runs
# with no script; xdotool drags the output port "out" (at 30,2, zoom 8) 40
# pixels right, presses Ctrl+Z and Ctrl+S. The drag must have marked the
# title modified, and the saved file must be the one opened.
set -uo pipefail
edit=$1
fixture=$2
work=$3
"$edit" "$fixture" --headless --save "$work/orig.tks" > /dev/null 2>&1 || exit 1
"$edit" "$work/orig.tks" --save "$work/dragged.tks" --log "$work/drag.log" > "$work/drag.out" 2>&1 &
pid=$!
trap 'kill $pid 2> /dev/null; wait $pid 2> /dev/null' EXIT
# The frame is named when made but shown only once its panes are filled.
window=$(xdotool search --sync --onlyvisible --name '^orig\.tks' | head -1)
[[ -n $window ]] || exit 1
# A loaded machine may show the window late, or give it the focus late.
for _ in $(seq 50); do
  xdotool windowfocus --sync "$window" 2> /dev/null && break
  sleep 0.1
done
# The window answers the pointer once it has taken its first messages: until
# a move over it gives a hint, a press could go to nobody.
for step in $(seq 300); do
  xdotool mousemove --sync --window "$window" $((100 + step % 2)) 300
  grep -q '^hint' "$work/drag.log" 2> /dev/null && break
  sleep 0.1
done
# On a loaded machine the window may answer moves before its sheet is in place,
# and a press then finds nothing: one that did is not pressed again.
marked() { grep -q 'title "orig.tks \*"' "$work/drag.log"; }
for _ in 1 2 3; do
  xdotool mousemove --sync --window "$window" 268 24 mousedown 1
  for x in 278 288 298 308; do
    xdotool mousemove --sync --window "$window" $x 24
  done
  xdotool mouseup 1
  for _ in $(seq 100); do
    marked && break
    sleep 0.1
  done
  marked && break
done
marked || { echo "the drag recorded nothing" >&2; exit 1; }
xdotool key --clearmodifiers ctrl+z
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 300); do
  grep -q 'saved' "$work/drag.log" && break
  sleep 0.1
done
grep -q '^title "orig.tks"$' "$work/drag.log" || { echo "Ctrl+Z left the mark" >&2; exit 1; }
cmp "$work/orig.tks" "$work/dragged.tks"
