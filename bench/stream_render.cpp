// Per-sample cost of the main stream program rendered through CSynth::Process:
// a host input through a chain of :add primitives into the host output.
#include <benchmark/benchmark.h>

#include <vector>

#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "engine/RunMode.h"
#include "engine/Synth.h"
#include "platform/win/RunLoop.h"
#include "stream/HostComponents.h"

namespace {

void RenderChain(benchmark::State& state) {
    RegisterAllCreators();
    RunMode.store(2);
    ManualMode manual;
    CSynth engine;
    engine.SetSampleRate(48000, true);
    engine.AddHostAudioInput(0);
    engine.AddHostAudioOutput(0);
    CInstCustom* top = engine.GetTopModule();
    CInst* previous = dynamic_cast<CInst*>(engine.m_vstInput);
    for (int64_t i = 0; i < state.range(0); ++i) {
        CInst* add = CreateInstById(15, &engine, top, 50, 10);
        top->GetContents().AddInst(add);
        top->LinkInsts(previous, add, 0, 0);
        previous = add;
    }
    top->LinkInsts(previous, engine.GetActiveOutput(), 0, 0);
    engine.RegenerateStreams(false);

    constexpr int kBlock = 512;
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    for (auto _ : state) {
        engine.Process(inputs, outputs, 0, kBlock, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["time_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(RenderChain)->Arg(1)->Arg(10)->Arg(100);
