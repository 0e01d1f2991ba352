#!/bin/sh
# demo32.sh STEP RUN32 NATIVE_BUILD I386_BUILD SOURCE WORK: the demo schematic
# rendered through each build's own host (the 32-bit one through the
# launcher), compared sample for sample. Two steps, each short:
#   reference  writes the 64-bit schematic, the score and the noise, and
#              renders the 64-bit plug-in;
#   compare    writes, packs and renders the 32-bit plug-in and compares.
# Exits 77 (skipped) when the 64-bit build has not made its tools: the 64-bit
# render is the reference.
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
