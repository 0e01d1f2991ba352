#!/usr/bin/python3
"""The benchmark rig behind `make bench`: one table of instructions per output
sample for three algorithms rendered by our plug-in, by FAUST's C++ (g++ -O3)
and by Pure Data in batch mode; our plug-in's cost per block and per sample,
fitted over 64- and 4096-frame blocks, an empty stream included; then block
overhead, guard cost, start-up, load scaling and memory, each with its target
met or not met.

    run_bench.py BUILD_DIR [--frames N] [--doc docs/performance.md] [--no-wall]
    run_bench.py BUILD_DIR --smoke
    run_bench.py BUILD_DIR --smoke-micro bench_NAME

Instructions come from callgrind, counted only inside the function that does
the per-block work of each program, as run(N) - run(0), divided by N: the
counts repeat exactly, whatever else the machine does. The wall clock is
measured in process (tessark-bench-wall, the FAUST driver's --wall) and moves
with the machine's load.

--smoke runs every benchmark program once with a tiny count, without the
instruments, and checks only that each exits 0 and prints the numbers the rig
reads: ctest's bench_smoke, so the rig cannot rot. --smoke-micro does the
same for one micro-benchmark program (ctest's bench_smoke_NAME entries).
"""

import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ALGORITHMS = ("demo", "biquads", "sines")
# Our plug-ins fitted per block and per sample; "empty" is `out = 0;`.
FITTED = ("empty", "passthrough", "demo", "biquads", "sines")
BLOCK = 64
LARGE_BLOCK = 4096
INSTANCES = 32
RATE = 48000
MISSING_CODE = "n/a (DSP code component missing)"
SILENT_CODE = "n/a (the plug-in renders silence: its DSP code did not run)"

# Where each program does its per-block work: callgrind counts only inside it.
OUR_ENTRY = "AudioEffect::ProcessReplacingEntry*"
FAUST_ENTRY = "*RenderBlocks*"
PD_ENTRY = "dsp_tick"
THUNK_ENTRY = "*RunThroughSpans*"
LOAD_ENTRY = "*LoadOnce*"
# Start-up: the plug-in's entry and the host's opening calls (effOpen, rate, block size).
STARTUP_ENTRIES = ("VSTPluginMain", "PluginHost::Open*")

# What the programs print and the rig reads.
HOST_LEVEL = r"channel 1: peak \S+ dBFS, rms (\S+) dBFS"
MEMORY_LIBRARY = r"memory: library loaded, VmRSS (\d+) kB"
MEMORY_RENDERED = r"memory: rendered, VmRSS (\d+) kB"
LOAD_MS = r"load ms (\S+)"
MARGINAL_KB = r"memory: marginal (\S+) kB per instance"
WALL_MEDIAN = r"wall: \d+ runs, median (\S+) ns per sample"

# The in-process wall clock: seconds of audio per run, runs (median), warm-up blocks.
WALL_SECONDS = 10
WALL_RUNS = 7
WALL_WARMUP = 200
WALL_BLOCKS = (BLOCK, 512)


def pinned(command):
    """The wall programs run on the core BENCH_WALL_CPU names, where set."""
    cpu = os.environ.get("BENCH_WALL_CPU")
    if cpu and shutil.which("taskset"):
        return ["taskset", "-c", cpu] + command
    return command

SMOKE_FRAMES = 2 * BLOCK
SMOKE_TIMEOUT = 120

TARGET_OVERHEAD = 0.10
TARGET_GUARD = 2.0
TARGET_SCALING = 11.0
TARGET_MEMORY_KIB = 16 * 1024
TARGET_DEMO = 30.0
TARGET_EMPTY_BLOCK = 300.0
TARGET_EMPTY_SAMPLE = 6.0
TARGET_PEER_RATIO = 1.2
TARGET_PD_RATIO = 1.0
TARGET_STARTUP = 5e6


class Unavailable(Exception):
    """A row that cannot be measured in this build; the text says why."""


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(command), result.returncode,
                                                      result.stdout, result.stderr))
    return result.stdout


class Rig:
    def __init__(self, build, frames, workdir):
        self.build = build
        self.frames = frames
        self.work = workdir
        self.tools = os.path.join(build, "tools")
        self.bench = os.path.join(build, "bench")
        self.host = os.path.join(self.tools, "tessark-host", "tessark-host")
        self.script = os.path.join(self.work, "cutoff.txt")
        with open(self.script, "w") as script:
            script.write("# the demo's cutoff parameter, held at 0.9\n0 param 0 0.9\n")
        self.plugins = {}
        self.demo_plugin = None
        self.missing = {}
        self.silent = set()

    # --- instruments -------------------------------------------------------
    def instructions(self, command, entry, keep=None):
        """Instructions callgrind counts inside the entry function (or each of
        a tuple of them); keep names a file to hold the profile."""
        out = keep or os.path.join(self.work, "callgrind.out")
        entries = entry if isinstance(entry, tuple) else (entry,)
        run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out]
            + ["--toggle-collect=" + each for each in entries] + command)
        with open(out) as profile:
            for line in profile:
                if line.startswith("summary:") or line.startswith("totals:"):
                    return int(line.split()[1])
        raise RuntimeError("no totals in the callgrind output of " + " ".join(command))

    def per_sample(self, make_command, entry, keep=None, frames=None):
        frames = frames or self.frames
        full = self.instructions(make_command(frames), entry, keep)
        empty = self.instructions(make_command(0), entry)
        return (full - empty) / frames

    def fit(self, name, at_block=None):
        """Our plug-in's cost per block and per sample, from its count per
        sample at 64- and 4096-frame blocks: c(B) = block / B + sample."""
        small = at_block if at_block is not None else self.per_sample(self.host_command(name), OUR_ENTRY)
        frames = -(-self.frames // LARGE_BLOCK) * LARGE_BLOCK
        large = self.per_sample(self.host_command(name, block=LARGE_BLOCK), OUR_ENTRY, frames=frames)
        block = (small - large) / (1.0 / BLOCK - 1.0 / LARGE_BLOCK)
        return small, large, block, small - block / BLOCK

    def breakdown(self, profile, limit=8):
        """The functions with the largest own counts in a kept profile, per sample."""
        report = run(["callgrind_annotate", "--threshold=100", profile])
        rows = []
        for line in report.splitlines():
            found = re.match(r"\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S.*)$", line)
            if not found or "PROGRAM TOTALS" in line:
                continue
            count = int(found.group(1).replace(",", ""))
            where = found.group(2)
            name = re.sub(r"^\S*?:", "", where.split(" [")[0], count=1) if ":" in where else where
            if re.fullmatch(r"0x[0-9a-fA-F]+", name):
                name = "(generated code, no symbol)"
            rows.append((count / self.frames, name))
            if len(rows) == limit:
                break
        return rows

    def wall_ours(self, name, block):
        """Median ns per sample of our plug-in's processReplacing, in process."""
        plugin = self.plugins.get(name)
        if plugin is None:
            raise Unavailable(MISSING_CODE)
        if name in self.silent:
            raise Unavailable(SILENT_CODE)
        command = [os.path.join(self.bench, "tessark-bench-wall"), plugin, "--block", str(block),
                   "--seconds", str(WALL_SECONDS), "--runs", str(WALL_RUNS), "--warmup", str(WALL_WARMUP)]
        if name == "demo":
            command += ["--param", "0", "0.9"]
        return float(re.search(WALL_MEDIAN, run(pinned(command))).group(1))

    def wall_faust(self, algorithm, block):
        """Median ns per sample of FAUST's compute, in process."""
        command = self.faust_command(algorithm)(0)[:1] + ["--wall", str(block), str(WALL_SECONDS), str(WALL_RUNS)]
        return float(re.search(WALL_MEDIAN, run(pinned(command))).group(1))

    def wall_pd(self, algorithm, block):
        """Pd cannot be called in process (its program is an executable, not
        a library): the median of WALL_RUNS batch runs of WALL_SECONDS minus
        that of 0-frame runs, per sample. Pd's own block is 64 frames."""
        if block != BLOCK:
            raise Unavailable("n/a (Pd ticks 64 frames)")
        make = self.pd_command(algorithm)
        frames = RATE * WALL_SECONDS
        medians = []
        for count in (frames, 0):
            times = []
            for _ in range(WALL_RUNS):
                start = time.perf_counter()
                run(pinned(make(count)))
                times.append(time.perf_counter() - start)
            medians.append(sorted(times)[len(times) // 2])
        return (medians[0] - medians[1]) / frames * 1e9

    # --- our plug-in -------------------------------------------------------
    def make_plugin(self, name, schematic_args):
        schematic = os.path.join(self.work, name + ".tks")
        maker = os.path.join(self.bench, "tessark-bench-schematic")
        result = subprocess.run([maker] + schematic_args + ["--out", schematic], capture_output=True, text=True)
        if result.returncode == 5:
            self.missing[name] = result.stderr.strip()
            return None
        if result.returncode != 0:
            raise RuntimeError("tessark-bench-schematic %s: %s" % (name, result.stderr))
        plugin = os.path.join(self.work, name + ".so")
        run([os.path.join(self.tools, "tessark-pack", "tessark-pack"), "--runtime",
             os.path.join(self.build, "plugrt64.so"), "--stream", schematic, "--out", plugin])
        self.plugins[name] = plugin
        return plugin

    @staticmethod
    def plugin_schematics():
        """(name, tessark-bench-schematic arguments) of every plug-in the rig renders."""
        schematics = [("passthrough", ["--passthrough"]),
                      ("empty", ["--code", os.path.join(ROOT, "bench", "ours", "empty.txt")])]
        for algorithm in ALGORITHMS:
            args = ["--code", os.path.join(ROOT, "bench", "ours", algorithm + ".txt")]
            if algorithm == "demo":
                args.append("--cutoff")
            schematics.append((algorithm, args))
        return schematics

    def make_plugins(self):
        for name, args in self.plugin_schematics():
            self.make_plugin(name, args)

    def host_command(self, name, extra=(), block=BLOCK):
        plugin = self.plugins.get(name)
        if plugin is None:
            raise Unavailable(MISSING_CODE)
        if name in self.silent:
            raise Unavailable(SILENT_CODE)

        def command(frames):
            line = [self.host, "--block", str(block), "--rate", str(RATE), "--frames", str(frames)]
            if name == "demo":
                line += ["--script", self.script]
            return line + list(extra) + [plugin]
        return command

    def ours_rms(self, name):
        output = run(self.host_command(name)(RATE))
        found = re.search(HOST_LEVEL, output)
        return float(found.group(1)) if found and found.group(1) != "-inf" else float("-inf")

    def find_silent(self):
        """An algorithm whose plug-in renders silence is not counted: its code did not run."""
        for algorithm in ALGORITHMS:
            if algorithm in self.plugins and self.ours_rms(algorithm) == float("-inf"):
                self.silent.add(algorithm)

    # --- peers -------------------------------------------------------------
    def faust_command(self, algorithm):
        program = os.path.join(self.bench, "faust-" + algorithm)
        if not os.path.exists(program):
            raise Unavailable("n/a (faust not installed)")
        return lambda frames: [program, str(frames)]

    def faust_rms(self, algorithm):
        raw = os.path.join(self.work, "faust-%s.f32" % algorithm)
        run(self.faust_command(algorithm)(RATE) + ["--out", raw])
        with open(raw, "rb") as data:
            samples = struct.unpack("<%df" % (RATE,), data.read(4 * RATE))
        return decibels(samples)

    def pd_command(self, algorithm, outfile=None):
        pd = shutil.which("pd") or shutil.which("puredata")
        if pd is None:
            raise Unavailable("n/a (puredata not installed)")
        patch = os.path.join(ROOT, "bench", "peers", algorithm + ".pd")

        def command(frames):
            # frames sizes the recording table, so it goes first.
            line = [pd, "-batch", "-noprefs", "-nosound", "-nomidi", "-r", str(RATE), "-send", "frames %d" % frames]
            if outfile:
                line += ["-send", "outfile symbol " + outfile]
            return line + ["-open", patch]
        return command

    def pd_rms(self, algorithm):
        wav = os.path.join(self.work, "pd-%s.wav" % algorithm)
        run(self.pd_command(algorithm, wav)(RATE))
        return decibels(read_pcm16_wav(wav))

    def instances_command(self, plugin):
        return [os.path.join(self.bench, "tessark-bench-instances"), plugin, "--instances", str(INSTANCES),
                "--block", str(BLOCK)]

    def generated_command(self, algorithm):
        program = os.path.join(self.bench, "bench_generated_call")
        text = os.path.join(ROOT, "bench", "ours", algorithm + ".txt")
        return lambda frames: [program, "--dsp", text, "--frames", str(frames)]


FITTED_NAMES = {"empty": "empty stream", "passthrough": "input -> output", "demo": "demo",
                "biquads": "biquads", "sines": "sines"}


def decibels(samples):
    if not samples:
        return float("-inf")
    mean = sum(s * s for s in samples) / len(samples)
    return 10 * math.log10(mean) if mean > 0 else float("-inf")


def read_pcm16_wav(path):
    with open(path, "rb") as wav:
        data = wav.read()
    at = 12
    bits = 16
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            bits = struct.unpack("<H", body[14:16])[0]
        elif tag == b"data":
            if bits != 16:
                raise RuntimeError("%s: %d-bit samples, expected 16" % (path, bits))
            count = len(body) // 2
            return [s / 32768.0 for s in struct.unpack("<%dh" % count, body[:2 * count])]
        at += 8 + size + (size & 1)
    raise RuntimeError(path + ": no data chunk")


def attempt(function, *args):
    try:
        return function(*args)
    except Unavailable as reason:
        return reason


def number(value, digits=1):
    if isinstance(value, Exception):
        return str(value)
    if value is None:
        return "n/a"
    return "%.*f" % (digits, value)


def ratio(ours, peer):
    if isinstance(ours, Exception) or isinstance(peer, Exception) or not peer:
        return "n/a"
    return "%.2f" % (ours / peer)


def verdict(met):
    return "met" if met else "not met"


def measure(rig, wall):
    lines = []
    table = ["| algorithm | ours | ours, code alone | FAUST | Pd | ours / FAUST | ours / Pd "
             "| rms dBFS ours / FAUST / Pd |",
             "|---|---|---|---|---|---|---|---|"]
    results = {}
    peers = {}
    pds = {}
    demo_profile = os.path.join(rig.work, "demo.callgrind")
    for algorithm in ALGORITHMS:
        keep = demo_profile if algorithm == "demo" else None
        ours = attempt(lambda: rig.per_sample(rig.host_command(algorithm), OUR_ENTRY, keep))
        alone = attempt(lambda: rig.per_sample(rig.generated_command(algorithm), THUNK_ENTRY))
        faust = attempt(lambda: rig.per_sample(rig.faust_command(algorithm), FAUST_ENTRY))
        pd = attempt(lambda: rig.per_sample(rig.pd_command(algorithm), PD_ENTRY))
        levels = [attempt(rig.ours_rms, algorithm), attempt(rig.faust_rms, algorithm),
                  attempt(rig.pd_rms, algorithm)]
        level_text = " / ".join("n/a" if isinstance(v, Exception) else "%.2f" % v for v in levels)
        results[algorithm] = (ours, alone)
        peers[algorithm] = faust
        pds[algorithm] = pd
        table.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            algorithm, number(ours), number(alone), number(faust), number(pd), ratio(ours, faust), ratio(ours, pd),
            level_text))
    lines.append("Instructions per output sample (callgrind, %d frames, %d-frame blocks, mono %d Hz):"
                 % (rig.frames, BLOCK, RATE))
    lines.append("")
    lines += table
    lines.append("")

    # Our plug-ins per block and per sample: the fit over two block sizes.
    fits = {}
    lines.append("Our plug-in per block and per sample (instructions; fit over %d- and %d-frame blocks, "
                 "c(B) = block / B + sample):" % (BLOCK, LARGE_BLOCK))
    lines.append("")
    lines.append("| plug-in | per sample at %d | per sample at %d | per block | per sample |" % (BLOCK, LARGE_BLOCK))
    lines.append("|---|---|---|---|---|")
    for name in FITTED:
        known = results.get(name, (None,))[0]
        fits[name] = attempt(lambda: rig.fit(name, None if known is None or isinstance(known, Exception) else known))
        if isinstance(fits[name], Exception):
            lines.append("| %s | %s | | | |" % (FITTED_NAMES[name], number(fits[name])))
        else:
            lines.append("| %s | %.1f | %.1f | %.0f | %.1f |" % ((FITTED_NAMES[name],) + fits[name]))
    lines.append("")

    walls = measure_wall(rig) if wall else {}

    demo, alone = results["demo"]
    checks = []
    if isinstance(demo, Exception):
        checks.append(("demo through the plug-in, 64-frame blocks", number(demo), "<= 30 per sample", "n/a"))
    else:
        checks.append(("demo through the plug-in, 64-frame blocks", "%.1f per sample" % demo, "<= 30 per sample",
                       verdict(demo <= TARGET_DEMO)))
    if wall:
        for algorithm in ("demo", "biquads"):
            checks.append(wall_check(algorithm, walls[(algorithm, BLOCK)]))
    empty = fits["empty"]
    if isinstance(empty, Exception):
        checks.append(("empty stream (out = 0)", number(empty), "<= 300 per block + <= 6 per sample", "n/a"))
    else:
        checks.append(("empty stream (out = 0)", "%.0f per block + %.1f per sample" % (empty[2], empty[3]),
                       "<= 300 per block + <= 6 per sample",
                       verdict(empty[2] <= TARGET_EMPTY_BLOCK and empty[3] <= TARGET_EMPTY_SAMPLE)))
    for algorithm in ("biquads", "sines"):
        ours, faust = results[algorithm][0], peers[algorithm]
        if isinstance(ours, Exception) or isinstance(faust, Exception):
            checks.append(("%s / FAUST" % algorithm, "n/a", "<= 1.2 x", "n/a"))
        else:
            checks.append(("%s / FAUST" % algorithm, "%.1f / %.1f = %.2f x" % (ours, faust, ours / faust), "<= 1.2 x",
                           verdict(ours / faust <= TARGET_PEER_RATIO)))
    ours, pd = results["sines"][0], pds["sines"]
    if isinstance(ours, Exception) or isinstance(pd, Exception):
        checks.append(("sines / Pd", "n/a", "<= 1.0 x", "n/a"))
    else:
        checks.append(("sines / Pd", "%.1f / %.1f = %.2f x" % (ours, pd, ours / pd), "<= 1.0 x",
                       verdict(ours / pd <= TARGET_PD_RATIO)))

    # Block overhead: the demo's own per-block cost, spread over a 64-frame block.
    fitted = fits["demo"]
    if isinstance(fitted, Exception):
        checks.append(("block overhead of the demo at 64 frames", number(fitted), "<= 10%", "n/a"))
    else:
        share = fitted[2] / BLOCK / fitted[0]
        checks.append(("block overhead of the demo at 64 frames",
                       "%.0f per block / 64 = %.1f of %.1f per sample = %.0f%%" % (
                           fitted[2], fitted[2] / BLOCK, fitted[0], 100 * share), "<= 10%",
                       verdict(share <= TARGET_OVERHEAD)))

    # Guard and thunk: the demo through the plug-in against its code alone.
    if isinstance(alone, Exception):
        checks.append(("demo per sample minus its generated code alone", number(alone), "<= 2", "n/a"))
    elif isinstance(demo, Exception):
        checks.append(("demo per sample minus its generated code alone",
                       "code alone %.1f per sample; demo %s" % (alone, number(demo)), "<= 2", "n/a"))
    else:
        checks.append(("demo per sample minus its generated code alone",
                       "%.1f - %.1f = %.1f" % (demo, alone, demo - alone), "<= 2",
                       verdict(abs(demo - alone) <= TARGET_GUARD)))

    # Start-up: VSTPluginMain and the opening calls of make demo's plug-in, no editor.
    startup = rig.instructions([rig.host, "--frames", "0", make_demo_plugin(rig)], STARTUP_ENTRIES)
    checks.append(("start-up: VSTPluginMain + effOpen of the demo, no editor", "%.1f M instructions" % (startup / 1e6),
                   "<= 5 M", verdict(startup <= TARGET_STARTUP)))

    # Load scaling: value components through the plug-in's loader.
    loads = {}
    load_ms = {}
    for count in (1000, 10000, 100000):
        schematic = os.path.join(rig.work, "values-%d.tks" % count)
        run([os.path.join(rig.bench, "tessark-bench-schematic"), "--values", str(count), "--out", schematic])
        loader = os.path.join(rig.bench, "tessark-bench-load")
        loads[count] = rig.instructions([loader, schematic], LOAD_ENTRY)
        timing = run([loader, schematic, "--repeat", "5"])
        load_ms[count] = float(re.search(LOAD_MS, timing).group(1))
    scaling = loads[100000] / loads[10000]
    checks.append(("load 100,000 / 10,000 value components (instructions)",
                   "%.2f x (1k: %.1f M, 10k: %.1f M, 100k: %.1f M)" % (
                       scaling, loads[1000] / 1e6, loads[10000] / 1e6, loads[100000] / 1e6),
                   "<= 11 x", verdict(scaling <= TARGET_SCALING)))

    # Memory: one demo instance rendering one block; make demo's plug-in
    # stands in while the bench's demo cannot run.
    memory_note = ""
    try:
        command = rig.host_command("demo", ["--memory"])(BLOCK)
    except Unavailable:
        command = [rig.host, "--memory", "--block", str(BLOCK), "--frames", str(BLOCK), make_demo_plugin(rig)]
        memory_note = " (make demo's plug-in, without running DSP code in this build)"
    output = run(command)
    library = int(re.search(MEMORY_LIBRARY, output).group(1))
    rendered = int(re.search(MEMORY_RENDERED, output).group(1))
    added = rendered - library
    checks.append(("memory of one demo instance" + memory_note, "%.1f MiB (VmRSS %d -> %d kB)" % (
        added / 1024, library, rendered), "<= 16 MiB", verdict(added <= TARGET_MEMORY_KIB)))
    marginal = float(re.search(MARGINAL_KB, run(rig.instances_command(make_demo_plugin(rig)))).group(1))
    checks.append(("memory per further demo instance (%d in one process)" % INSTANCES,
                   "%.2f MiB" % (marginal / 1024), "printed", "-"))

    lines.append("| measure | value | target | result |")
    lines.append("|---|---|---|---|")
    for name, value, target, result in checks:
        lines.append("| %s | %s | %s | %s |" % (name, value, target, result))
    lines.append("")
    lines.append("Load, wall clock (median of 5): 1k %.1f ms, 10k %.1f ms, 100k %.1f ms."
                 % (load_ms[1000], load_ms[10000], load_ms[100000]))
    if not isinstance(demo, Exception):
        lines.append("")
        lines.append("Where the demo's instructions go through the plug-in (own count per sample, largest first):")
        lines.append("")
        lines.append("| per sample | function |")
        lines.append("|---|---|")
        for count, name in rig.breakdown(demo_profile):
            lines.append("| %.1f | `%s` |" % (count, name.replace("|", "\\|")))

    if wall:
        lines.append("")
        lines.append("Wall clock, in process (ns per sample, median of %d runs of %d s of audio after %d warm-up "
                     "blocks; ours: `processReplacing` of the plug-in loaded by `tessark-bench-wall`; FAUST: its "
                     "`compute`; Pd: `-batch` minus a 0-frame run, as Pd cannot be called in process):"
                     % (WALL_RUNS, WALL_SECONDS, WALL_WARMUP))
        lines.append("")
        lines.append("| algorithm | block | ours | FAUST | Pd | ours / FAUST | ours / Pd |")
        lines.append("|---|---|---|---|---|---|---|")
        for algorithm in ALGORITHMS:
            for block in WALL_BLOCKS:
                ours, faust, pd = walls[(algorithm, block)]
                lines.append("| %s | %d | %s | %s | %s | %s | %s |" % (
                    algorithm, block, number(ours), number(faust), number(pd), ratio(ours, faust), ratio(ours, pd)))
    return lines


def measure_wall(rig):
    """(algorithm, block) -> (ours, FAUST, Pd) ns per sample, measured side by side in one run."""
    walls = {}
    for algorithm in ALGORITHMS:
        for block in WALL_BLOCKS:
            walls[(algorithm, block)] = (attempt(rig.wall_ours, algorithm, block),
                                         attempt(rig.wall_faust, algorithm, block),
                                         attempt(rig.wall_pd, algorithm, block))
    return walls


def wall_check(algorithm, figures):
    ours, faust = figures[0], figures[1]
    name = "%s / FAUST, wall clock in process, %d-frame blocks" % (algorithm, BLOCK)
    if isinstance(ours, Exception) or isinstance(faust, Exception):
        return (name, "n/a", "<= 1.2 x", "n/a")
    return (name, "%.2f / %.2f ns = %.2f x" % (ours, faust, ours / faust), "<= 1.2 x",
            verdict(ours / faust <= TARGET_PEER_RATIO))


def first_line(command):
    try:
        result = subprocess.run(command, capture_output=True, text=True)
    except OSError:
        return "n/a"
    text = (result.stdout or result.stderr).strip().splitlines()
    return text[0].strip() if text else "n/a"


def machine_line():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    pd = shutil.which("pd") or shutil.which("puredata") or "pd"
    return "Machine: %s, %d cores. %s; %s; Pd %s; %s." % (
        model, os.cpu_count() or 0, first_line(["g++", "--version"]), first_line(["faust", "--version"]),
        first_line([pd, "-version"]).replace("Pd-", "").split(" ")[0], first_line(["valgrind", "--version"]))


def make_demo_plugin(rig):
    schematic = os.path.join(rig.work, "make-demo.tks")
    plugin = os.path.join(rig.work, "make-demo.so")
    if rig.demo_plugin is not None:
        return rig.demo_plugin
    rig.demo_plugin = plugin
    run([os.path.join(rig.tools, "tessark-demo-schematic", "tessark-demo-schematic"), "--out", schematic])
    run([os.path.join(rig.tools, "tessark-pack", "tessark-pack"), "--runtime",
         os.path.join(rig.build, "plugrt64.so"), "--stream", schematic, "--out", plugin])
    return plugin


def write_doc(path, lines, command):
    begin, end = "<!-- bench table begin -->", "<!-- bench table end -->"
    with open(path) as doc:
        text = doc.read()
    if begin not in text or end not in text:
        raise RuntimeError(path + " lacks the table markers")
    block = "\n".join([begin, "", "Produced by `%s`." % command, ""] + lines + ["", end])
    text = text[:text.index(begin)] + block + text[text.index(end) + len(end):]
    with open(path, "w") as doc:
        doc.write(text)


def smoke_step(failed, name, action):
    try:
        print("ok   %s: %s" % (name, action()))
    except (RuntimeError, OSError, ValueError, KeyError, Unavailable, subprocess.TimeoutExpired) as error:
        failed.append(name)
        print("FAIL %s: %s" % (name, error))
    sys.stdout.flush()


def smoke_micro(build, name):
    """One micro-benchmark program once with a minimal time; each of its
    benchmarks must run and print a time. Answers [name] when it did not.
    Each program is its own ctest entry, so they run in parallel."""
    failed = []

    def micro():
        program = os.path.join(build, "bench", name)
        output = run([program, "--benchmark_min_time=0.001", "--benchmark_format=json"], timeout=SMOKE_TIMEOUT)
        results = json.loads(output)["benchmarks"]
        if not results:
            raise RuntimeError("no benchmark ran")
        for result in results:
            if result["iterations"] < 1:
                raise RuntimeError("%s ran no iteration" % result["name"])
            float(result["real_time"])
        return ", ".join("%s %.3g %s" % (r["name"], r["real_time"], r["time_unit"]) for r in results)

    smoke_step(failed, name, micro)
    return failed


def smoke(build):
    """Every rig program once, SMOKE_FRAMES frames or a minimal time; each
    must exit 0 and print the numbers the rig reads. Answers the names of the
    programs that did not. The micro-benchmarks run apart (smoke_micro)."""
    workdir = os.path.join(build, "bench", "smoke")
    os.makedirs(workdir, exist_ok=True)
    rig = Rig(build, SMOKE_FRAMES, workdir)
    failed = []

    def step(name, action):
        smoke_step(failed, name, action)

    def numbers(command, *patterns):
        """Runs the command; every pattern's group must be a number in its output."""
        output = run(command, timeout=SMOKE_TIMEOUT)
        shown = []
        for pattern in patterns:
            found = re.search(pattern, output)
            if not found:
                raise RuntimeError("no %r in the output of %s:\n%s" % (pattern, " ".join(command), output))
            float(found.group(1))
            shown.append(found.group(0))
        return "; ".join(shown)

    def ours(name, args):
        if rig.make_plugin(name, args) is None:
            raise RuntimeError(rig.missing[name])
        return numbers(rig.host_command(name)(SMOKE_FRAMES), HOST_LEVEL)

    for name, args in rig.plugin_schematics():
        step("ours %s (tessark-host)" % name, lambda: ours(name, args))
    step("ours demo (tessark-host --memory)",
         lambda: numbers(rig.host_command("demo", ["--memory"])(BLOCK), MEMORY_LIBRARY, MEMORY_RENDERED))
    step("tessark-bench-wall demo",
         lambda: numbers([os.path.join(rig.bench, "tessark-bench-wall"), rig.plugins["demo"], "--seconds", "0.01",
                          "--runs", "3", "--warmup", "2", "--param", "0", "0.9"], WALL_MEDIAN))
    step("tessark-bench-instances",
         lambda: numbers(rig.instances_command(rig.plugins["demo"])[:-4] + ["--instances", "2"], MARGINAL_KB))

    def load():
        schematic = os.path.join(workdir, "values.tks")
        run([os.path.join(rig.bench, "tessark-bench-schematic"), "--values", "1000", "--out", schematic],
            timeout=SMOKE_TIMEOUT)
        return numbers([os.path.join(rig.bench, "tessark-bench-load"), schematic, "--repeat", "1"],
                       r"components (\d+)", LOAD_MS)
    step("tessark-bench-schematic --values, tessark-bench-load", load)

    def pd(algorithm):
        wav = os.path.join(workdir, "pd-%s.wav" % algorithm)
        if os.path.exists(wav):
            os.remove(wav)
        run(rig.pd_command(algorithm, wav)(SMOKE_FRAMES), timeout=SMOKE_TIMEOUT)
        samples = read_pcm16_wav(wav)
        if len(samples) != SMOKE_FRAMES:
            raise RuntimeError("%s holds %d samples, not %d" % (wav, len(samples), SMOKE_FRAMES))
        return "%d samples, rms %.2f dBFS" % (len(samples), decibels(samples))

    for algorithm in ALGORITHMS:
        step("ours %s, code alone (bench_generated_call --dsp)" % algorithm,
             lambda: numbers(rig.generated_command(algorithm)(SMOKE_FRAMES), r"frames \d+ last (\S+)"))
        step("faust-" + algorithm, lambda: numbers(rig.faust_command(algorithm)(SMOKE_FRAMES), r"frames (\d+)"))
        step("faust-%s --wall" % algorithm,
             lambda: numbers(rig.faust_command(algorithm)(0)[:1] + ["--wall", "64", "0.01", "3"], WALL_MEDIAN))
        step("pd " + algorithm, lambda: pd(algorithm))
    return failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--frames", type=int, default=RATE * 4)  # 192,000 = 3,000 blocks
    parser.add_argument("--doc", help="replace the marked table in this Markdown file")
    parser.add_argument("--no-wall", action="store_true", help="leave out the wall-clock medians")
    parser.add_argument("--command", default="make bench", help="the command named in the document")
    parser.add_argument("--smoke", action="store_true",
                        help="run every program once with a tiny count and check only that it printed numbers")
    parser.add_argument("--smoke-micro", metavar="PROGRAM",
                        help="run one micro-benchmark program (bench_NAME) once, briefly")
    args = parser.parse_args()
    if args.smoke_micro:
        failed = smoke_micro(os.path.abspath(args.build), args.smoke_micro)
        if failed:
            sys.exit("bench smoke: %s failed" % args.smoke_micro)
        return
    if args.smoke:
        failed = smoke(os.path.abspath(args.build))
        if failed:
            sys.exit("bench smoke: %d failed: %s" % (len(failed), ", ".join(failed)))
        print("bench smoke: every program ran")
        return
    if args.frames <= 0 or args.frames % BLOCK:
        parser.error("--frames must be a positive multiple of %d" % BLOCK)
    for tool in ("valgrind",):
        if shutil.which(tool) is None:
            sys.exit("run_bench: %s is missing; run scripts/install-deps bench" % tool)
    build = os.path.abspath(args.build)
    workdir = os.path.join(build, "rig")
    os.makedirs(workdir, exist_ok=True)
    rig = Rig(build, args.frames, workdir)
    rig.make_plugins()
    rig.find_silent()
    for name, reason in sorted(rig.missing.items()):
        print("bench: %s: %s" % (name, reason))
    for name in sorted(rig.silent):
        print("bench: %s: our plug-in renders silence" % name)
    lines = [machine_line(), ""] + measure(rig, not args.no_wall)
    print("\n".join(lines))
    if args.doc:
        write_doc(args.doc, lines, args.command)
        print("\nwrote " + args.doc)


if __name__ == "__main__":
    main()
