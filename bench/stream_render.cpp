// Per-sample cost of the main stream program rendered through CSynth::Process:
// a host input through a chain of :add primitives into the host output, and a
// host input mixed through two wireless outputs into one wireless input.
#include <benchmark/benchmark.h>

#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "catalogue/CreationTable.h"
#include "core/InstCustom.h"
#include "core/InstWireless.h"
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

// Both outputs carry host input 0; the input sits in a sub-module whose
// output port leads to the host output.
void RenderWirelessMix(benchmark::State& state) {
    RegisterAllCreators();
    RunMode.store(2);
    ManualMode manual;
    CSynth engine;
    engine.SetSampleRate(48000, true);
    engine.AddHostAudioInput(0);
    engine.AddHostAudioOutput(0);
    CInstCustom* top = engine.GetTopModule();
    auto* sub = static_cast<CInstCustom*>(CreateInstById(1, &engine, top, 50, 10));
    top->GetContents().AddInst(sub);
    auto* input = static_cast<CInstWirelessIn*>(CreateInstById(402, &engine, sub, 2, 2));
    sub->GetContents().AddInst(input);
    input->SetLabel("mix");
    input->SetOutputType(0, ConnectorType::Mono);
    CInst* port = CreateInstById(139, &engine, sub, 60, 2);
    sub->GetContents().AddInst(port);
    sub->LinkInsts(input, port, 0, 0);
    sub->ArrangePorts();
    for (int i = 0; i < 2; ++i) {
        auto* output = static_cast<CInstWirelessOut*>(CreateInstById(401, &engine, top, 30, 10));
        top->GetContents().AddInst(output);
        output->SetLabel("mix");
        top->LinkInsts(dynamic_cast<CInst*>(engine.m_vstInput), output, 0, 0);
        output->SetInputType(0, ConnectorType::Mono);
    }
    engine.RelinkWireless();
    top->LinkInsts(sub, engine.GetActiveOutput(), 0, 0);
    engine.RegenerateStreams(false);

    constexpr int kBlock = 512;
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float* inputs[1] = {in.data()};
    float* outputs[1] = {out.data()};
    for (auto _ : state) {
        engine.Process(inputs, outputs, 0, kBlock, true);
        benchmark::DoNotOptimize(out.data());
    }
    if (out[0] != 0.5f)
        state.SkipWithError("the mix does not sound");
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["time_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(RenderChain)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK(RenderWirelessMix);
