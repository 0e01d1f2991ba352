#!/usr/bin/env bash
# xdotool-editbox.sh TESSARK_EDIT DEMO_SCHEMATIC TKDUMP WORK, on a display: the
# demo plug-in's schematic (tessark-demo-schematic) opens in tessark-edit;
# xdotool clicks into its "Level" edit box, types "Gain", presses Tab, which
# ends that edit and opens the next edit box in tab order, types "7" there
# and presses Return. Ctrl+S saves both texts; Ctrl+Z twice and Ctrl+S again
# save the file whose edit-box texts (tkdump --texts) are those opened, and
# the title loses its modified mark.
set -uo pipefail
edit=$1
demo=$2
tkdump=$3
work=$4
cd "$work" || exit 1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
"$demo" --out demo.tks > /dev/null 2>&1 || fail "the demo schematic was not written"
"$tkdump" --texts demo.tks > opened.txt 2> /dev/null || fail "tkdump does not read the demo"
grep -q ' 88 .* text="Level"$' opened.txt || fail "the demo has no Level box: $(head -c 600 opened.txt)"
"$tkdump" demo.tks > tree.txt 2> /dev/null || fail "tkdump does not read the demo"

"$edit" demo.tks --zoom 8 --save edited.tks --log x11.log > x11.out 2>&1 &
pid=$!
trap 'kill $pid 2> /dev/null; wait $pid 2> /dev/null' EXIT
window=$(xdotool search --sync --onlyvisible --name '^demo\.tks' | head -1)
[[ -n $window ]] || fail "no window"
for _ in $(seq 50); do
  xdotool windowfocus --sync "$window" 2> /dev/null && break
  sleep 0.1
done
# The window answers the pointer once a move over it gives a hint.
for step in $(seq 300); do
  xdotool mousemove --sync --window "$window" $((300 + step % 2)) 500
  grep -q '^hint' x11.log 2> /dev/null && break
  sleep 0.1
done
windows() { xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p' | sort; }
windows > before.txt
# A new window that has the keyboard: the edit box's field.
field() {
  local found=
  for _ in $(seq 300); do
    for candidate in $(windows | grep -F -v -x -f before.txt); do
      if [[ $(xdotool getwindowfocus) == $((candidate)) ]]; then
        found=$candidate
        break
      fi
    done
    [[ -n $found && $found != "${1:-}" ]] && break
    found=
    sleep 0.1
  done
  echo "$found"
}
saved() { grep -c '^saved' x11.log; }

# The Level box at (X, Y) as tkdump lists it: its field spans grid units X+1
# to X+11 across and Y to Y+2 down, at zoom 8.
read -r box_x box_y < <(sed -n 's/.* 88 "Level Name" at \([0-9]*\),\([0-9]*\).*/\1 \2/p' tree.txt)
[[ -n $box_x ]] || fail "tkdump lists no Level box: $(head -c 600 tree.txt)"
xdotool mousemove --sync --window "$window" $(((box_x + 3) * 8)) $(((box_y + 1) * 8)) click 1
first=$(field)
[[ -n $first ]] || fail "a click into the Level box opened no field with the keyboard"
xdotool key End shift+Home
xdotool type --delay 20 Gain
xdotool key Tab
second=$(field "$first")
[[ -n $second ]] || fail "Tab opened no next field with the keyboard"
grep -q 'title "demo.tks \*"' x11.log || fail "the first edit recorded nothing"
windows | grep -qx "$first" && fail "the first field is still open"
xdotool key End shift+Home
xdotool type --delay 20 7
xdotool key Return
for _ in $(seq 300); do
  ! windows | grep -qx "$second" && break
  sleep 0.1
done
! windows | grep -qx "$second" || fail "Return left the second field open"
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 300); do
  [[ $(saved) -ge 1 ]] && break
  sleep 0.1
done
[[ $(saved) -ge 1 ]] || fail "Ctrl+S saved nothing"
"$tkdump" --texts edited.tks > typed.txt 2> /dev/null || fail "tkdump does not read the saved file"
grep -q ' 88 .* text="Gain"$' typed.txt || fail "the Level box does not hold the typed text"
grep -q ' text="7"$' typed.txt || fail "no box holds the 7 typed after Tab"
[[ $(diff opened.txt typed.txt | grep -c '^>') -eq 2 ]] || fail "other than two texts changed: $(diff opened.txt typed.txt)"

xdotool key --clearmodifiers ctrl+z
xdotool key --clearmodifiers ctrl+z
xdotool key --clearmodifiers ctrl+s
for _ in $(seq 300); do
  [[ $(saved) -ge 2 ]] && break
  sleep 0.1
done
[[ $(saved) -ge 2 ]] || fail "the second Ctrl+S saved nothing"
grep -q '^title "demo.tks"$' x11.log || fail "two Ctrl+Z left the modified mark"
"$tkdump" --texts edited.tks > undone.txt 2> /dev/null || fail "tkdump does not read the saved file"
diff opened.txt undone.txt > /dev/null || fail "two Ctrl+Z did not give the opened texts back: $(diff opened.txt undone.txt)"
echo "OK"
