#!/usr/bin/env bash
# xdotool-readout.sh TESSARK_EDIT FIXTURE WORK X Y, on a display: tessark-edit
# runs WORK/script.txt (a float placed, then wait-readout and a screenshot)
# in WORK; once the float is placed, xdotool moves the pointer onto the
# point X, Y of the window (the script put it on empty sheet first: a
# synchronous move to where the pointer already is would wait in vain).
set -uo pipefail
edit=$1
fixture=$2
work=$3
x=$4
y=$5
cd "$work" || exit 1
"$edit" "$fixture" --script script.txt --log edit.log > edit.out 2>&1 &
pid=$!
trap 'kill $pid 2> /dev/null; wait $pid 2> /dev/null' EXIT
window=$(xdotool search --sync --onlyvisible --name "^$(basename "$fixture" | sed 's/\./\\./g')" | head -1)
[[ -n $window ]] || exit 1
for _ in $(seq 300); do
  grep -q '^placed' edit.log 2> /dev/null && break
  sleep 0.1
done
grep -q '^placed' edit.log || { echo "nothing placed: $(head -c 400 edit.out)" >&2; exit 1; }
xdotool mousemove --sync --window "$window" "$x" "$y"
wait $pid
code=$?
trap - EXIT
[[ $code == 0 ]] || { echo "tessark-edit exited $code: $(head -c 400 edit.out)" >&2; exit 1; }
[[ -s readout.png ]]
