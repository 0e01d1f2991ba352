#!/bin/sh
# demo32.sh STEP RUN32 NATIVE_BUILD I386_BUILD SOURCE WORK: the demo schematic
# rendered through each build's own host (the 32-bit one through the
# launcher), compared sample for sample, and its editor. Each step is short:
#   reference  writes the 64-bit schematic, the score and the noise, and
#              renders the 64-bit plug-in;
#   compare    writes, packs and renders the 32-bit plug-in and compares;
#   editor     writes and packs the 32-bit plug-in, opens its editor in the
#              32-bit host on a display of its own with Level set by a chunk,
#              and probes the screenshot at places computed from the panel.
# Exits 77 (skipped) when the 64-bit build has not made its tools: the 64-bit
# render is the reference, and they write the 32-bit schematic.
set -eu
step=$1
run32=$2
native=$3
i386=$4
source=$5
work=$6
for tool in tools/tessark-demo-schematic/tessark-demo-schematic tools/tessark-pack/tessark-pack \
            tools/tessark-host/tessark-host plugrt64.so; do
  if [ ! -e "$native/$tool" ]; then
    echo "demo32: the 64-bit build in $native has no $tool; build it there first"
    exit 77
  fi
done
mkdir -p "$work"
cd "$work"
# The reference tools may carry the sanitizers of the 64-bit test build; its
# leak suppressions are not in this environment, and no leak is asked here.
export ASAN_OPTIONS=detect_leaks=0
# The first four notes of the score: long enough for every voice stage.
render="--seconds 4 --midi demo.mid --in noise.wav --out-format f32"
if [ "$step" = reference ]; then
  rm -f out64.wav
  "$native/tools/tessark-demo-schematic/tessark-demo-schematic" --arch x86_64 --out demo64.tks
  "$native/tools/tessark-pack/tessark-pack" --runtime "$native/plugrt64.so" --stream demo64.tks --out demo64.so
  /usr/bin/python3 "$source/scripts/make-demo-midi.py" demo.mid
  /usr/bin/python3 - <<'PY'
import struct
import numpy
samples = numpy.random.default_rng(85).uniform(-0.5, 0.5, (44100, 2)).astype("<f4")
data = samples.tobytes()
fmt = struct.pack("<HHIIHH", 3, 2, 44100, 44100 * 8, 8, 32)
with open("noise.wav", "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)
PY
  # shellcheck disable=SC2086
  "$native/tools/tessark-host/tessark-host" $render --out out64.wav demo64.so >/dev/null
  rm -f demo64.so
  exit 0
fi
if [ "$step" = editor ]; then
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "demo32: Xvfb is not installed"
    exit 77
  fi
  rm -f shot.png host.txt
  "$native/tools/tessark-demo-schematic/tessark-demo-schematic" --arch x86_32 --out demo32.tks
  "$native/tools/tessark-pack/tessark-pack" --arch x86_32 --runtime "$i386/plugrt32.so" --stream demo32.tks \
      --out demo32.so
  # A level other than the one the plug-in starts with: the arc shows the chunk reached the panel.
  level=0.3
  /usr/bin/python3 "$source/tests/oracles/preset_chunk.py" single level.fxb $level
  size=$(/usr/bin/python3 "$source/tests/run32/demo_editor_figures.py" "$source" $level figures.txt)
  # A server of its own: the screenshot reads the window's pixels from the
  # screen, where another test's window could lie over it.
  status=0
  TESSARK_WINDOW_BACKEND=x11 /usr/bin/python3 "$source/tests/support/private_display.py" "$run32" "$i386/tools/tessark-host/tessark-host" \
      --load-chunk level.fxb --editor 300 --screenshot shot.png demo32.so >host.txt 2>&1 || status=$?
  rm -f demo32.so
  cat host.txt
  if [ $status -ne 0 ]; then
    echo "demo32: the 32-bit host ended with $status"
    exit 1
  fi
  for line in "editor rectangle: top 0 left 0 .* ($size)\$" "^editor children: 1\$" "^  child 1: $size mapped\$" \
              "^screenshot: shot.png\$" "^editor children after close: 0\$"; do
    if ! grep -q "$line" host.txt; then
      echo "demo32: the host did not print a line matching: $line"
      exit 1
    fi
  done
  exec /usr/bin/python3 "$source/tests/oracles/pixels.py" check figures.txt shot.png
fi
if [ ! -e out64.wav ]; then
  echo "demo32: no 64-bit reference render in $work; the reference step runs first"
  exit 1
fi
# A plug-in's stream keeps compiled code and no code text: each run time gets
# the schematic with its own architecture's code images.
"$native/tools/tessark-demo-schematic/tessark-demo-schematic" --arch x86_32 --out demo32.tks
"$native/tools/tessark-pack/tessark-pack" --arch x86_32 --runtime "$i386/plugrt32.so" --stream demo32.tks \
    --out demo32.so
# shellcheck disable=SC2086
"$run32" "$i386/tools/tessark-host/tessark-host" $render --out out32.wav demo32.so >/dev/null
rm -f demo32.so
/usr/bin/python3 "$source/tests/oracles/same_render.py" out64.wav out32.wav
