#!/usr/bin/env bash
# render-identity.sh BUILD_DIR SOURCE_DIR SCHEMATIC [SHARD]: renders one schematic
# (demo: make demo's; bench-demo, biquads, sines: the bench's) through
# tessark-host four times, the old way (the per-sample path,
# TESSARK_PER_SAMPLE_RENDER=1, and a schematic made with the assembler's
# rewrite off, TESSARK_ASM_PEEPHOLE=0), the new (span programs, the rewrite
# and the register pass on) and span programs without the register pass
# (TESSARK_ASM_REGCACHE=0), and span programs with every block down the full
# road (TESSARK_BLOCK_FASTPATH=0), at blocks of 1, 17, 64 and 512 frames and
# once adding at 64, and compares the new render with each of the other three
# with cmp. SHARD small runs the blocks of 1 and 17 frames, large the rest;
# without it, all of them.
set -euo pipefail
build=$1
source=$2
name=$3
shard=${4:-all}
frames=${RENDER_IDENTITY_FRAMES:-24000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The schematic keeps the assembled code, so the rewrite is chosen when it is
# made: one plug-in each way (rewrite 1: on, 0: off).
make_plugin() { # make_plugin REWRITE
  local schematic=$work/$name-$1.tks
  case $name in
  demo) TESSARK_ASM_PEEPHOLE=$1 "$build/tools/tessark-demo-schematic/tessark-demo-schematic" --out "$schematic" ;;
  bench-demo)
    TESSARK_ASM_PEEPHOLE=$1 "$build/bench/tessark-bench-schematic" --code "$source/bench/ours/demo.txt" --cutoff \
      --out "$schematic"
    ;;
  biquads | sines)
    TESSARK_ASM_PEEPHOLE=$1 "$build/bench/tessark-bench-schematic" --code "$source/bench/ours/$name.txt" \
      --out "$schematic"
    ;;
  *)
    echo "render-identity: unknown schematic $name" >&2
    exit 2
    ;;
  esac
  "$build/tools/tessark-pack/tessark-pack" --runtime "$runtime" --stream "$schematic" \
    --out "$work/$name-$1.so" > /dev/null
}
# The build's own run time: a 32-bit build has plugrt32.so only.
runtime="$build/plugrt64.so"
[ -e "$runtime" ] || runtime="$build/plugrt32.so"
make_plugin 0
make_plugin 1

render() { # render PER_SAMPLE BLOCK OUT [OPTIONS...]; REGCACHE and FASTPATH (default 1) in the environment
  local perSample=$1 block=$2 out=$3
  shift 3
  TESSARK_ASM_REGCACHE=${REGCACHE:-1} TESSARK_BLOCK_FASTPATH=${FASTPATH:-1} TESSARK_PER_SAMPLE_RENDER=$perSample "$build/tools/tessark-host/tessark-host" --block "$block" --rate 48000 \
    --frames "$frames" --script "$source/tests/tools/render-identity/render-identity-script.txt" \
    --out-format f32 --out "$out" "$@" "$work/$name-$((1 - perSample)).so" > "$work/host.txt" 2>&1 || {
    cat "$work/host.txt"
    exit 1
  }
  # Two silent renders would compare equal whatever ran.
  if ! grep -q "channel 1: peak .*first non-silent frame" "$work/host.txt"; then
    echo "render-identity: $name renders silence"
    cat "$work/host.txt"
    exit 1
  fi
}

compare() { # compare LABEL [OPTIONS...]
  local label=$1 block=$2
  shift 2
  render 1 "$block" "$work/per-sample.wav" "$@"
  render 0 "$block" "$work/spans.wav" "$@"
  REGCACHE=0 render 0 "$block" "$work/spans-without-registers.wav" "$@"
  FASTPATH=0 render 0 "$block" "$work/spans-full-road.wav" "$@"
  if ! cmp "$work/per-sample.wav" "$work/spans.wav"; then
    echo "render-identity: $name, $label: the renders differ"
    exit 1
  fi
  if ! cmp "$work/spans-without-registers.wav" "$work/spans.wav"; then
    echo "render-identity: $name, $label: the register pass changes the render"
    exit 1
  fi
  if ! cmp "$work/spans-full-road.wav" "$work/spans.wav"; then
    echo "render-identity: $name, $label: the one-step block road changes the render"
    exit 1
  fi
  echo "render-identity: $name, $label: identical"
}

case $shard in
small) blocks="1 17" adding=0 ;;
large) blocks="64 512" adding=1 ;;
all) blocks="1 17 64 512" adding=1 ;;
*)
  echo "render-identity: unknown shard $shard" >&2
  exit 2
  ;;
esac
for block in $blocks; do
  compare "block $block" "$block"
done
if [ "$adding" = 1 ]; then
  compare "adding, block 64" 64 --accumulate
fi
