// What the benchmarks that render through CSynth::Process share: an engine
// as a plug-in runs it (every creator registered, the manual GUI loop, 48 kHz,
// host input and output 0) and the timed loop that renders it in blocks.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"

// Registers the creators and sets the plug-in's run mode before the engine
// is made.
struct HostRunMode {
    HostRunMode() {
        RegisterAllCreators();
        RunMode.store(2);
    }
};

struct HostEngine : HostRunMode {
    HostEngine() {
        engine.SetSampleRate(48000, true);
        engine.AddHostAudioInput(0);
        engine.AddHostAudioOutput(0);
    }

    ManualMode manual;
    CSynth engine;
};

inline constexpr int kHostBlock = 512;

// Renders blocks with every input sample at `input` for as long as the state
// runs and counts the samples; the last block's output.
inline std::vector<float> RenderHostBlocks(benchmark::State& state, CSynth& engine, float input) {
    std::vector<float> in(kHostBlock, input), out(kHostBlock);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    for (auto _ : state) {
        engine.Process(inputs, outputs, 0, kHostBlock, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kHostBlock);
    state.counters["time_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kHostBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    return out;
}
