// Per-sample cost of one instance of each everyday primitive family, rendered
// through CSynth::Process in blocks of 512 with its inputs held at ordinary
// values. The figure includes the engine's own per-sample frame, which the
// "frame" row (a widening to double, two moves a lane) stands for.
#include <benchmark/benchmark.h>

#include <vector>

#include "tests/stream/PrimitiveRig.h"

#include "engine/TimedEventValue.h"

namespace {

constexpr int kBlock = 512;

// Renders blocks for as long as the state runs, calling `beforeBlock` ahead
// of each, and reports the time per sample.
template <typename BeforeBlock>
void RenderBlocks(benchmark::State& state, CSynth& engine, BeforeBlock beforeBlock) {
    std::vector<float> in(kBlock), out(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    for (auto _ : state) {
        beforeBlock();
        engine.Process(inputs, outputs, 0, kBlock, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["time_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RenderPrimitive(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    streamtest::PrimitiveRig rig(id);
    for (int pin = 0; pin < rig.Primitive()->GetInputCount(); ++pin) {
        const int type = rig.InputType(pin);
        if (!streamtest::IsStreamPin(type))
            continue;
        if (type == ConnectorType::StreamBoolean)
            continue;
        if (streamtest::LaneBytes(type) == 8)
            rig.SetLanes<double>(pin, {0.01, 0.02, 0.03, 0.04});
        else
            rig.SetLanes<float>(pin, {0.01f, 0.02f, 0.03f, 0.04f});
    }
    rig.Step();
    RenderBlocks(state, rig.Engine(), [] {});
}

// frame, cos1, sine, saw, sine double, biquad, biquad double, coefficients,
// glide, ring delay, counter, controller, table read, ramp, select, tan1.
BENCHMARK(RenderPrimitive)
    ->ArgName("id")
    ->Arg(520)
    ->Arg(43)
    ->Arg(33)
    ->Arg(27)
    ->Arg(1148)
    ->Arg(40)
    ->Arg(1157)
    ->Arg(41)
    ->Arg(533)
    ->Arg(77)
    ->Arg(343)
    ->Arg(1186)
    ->Arg(1129)
    ->Arg(32)
    ->Arg(1139)
    ->Arg(44);

// Pitch to frequency and the transport values, in float and double: the
// twelve-term series, and a load and four stores a sample.
void RenderPitchTransport(benchmark::State& state) {
    RenderPrimitive(state);
}

// pitch, pitch double, song position, song position double, sample position,
// sample position double, tempo, tempo double, time signature, time signature double.
BENCHMARK(RenderPitchTransport)
    ->ArgName("id")
    ->Arg(35)
    ->Arg(1151)
    ->Arg(467)
    ->Arg(1153)
    ->Arg(180)
    ->Arg(1152)
    ->Arg(470)
    ->Arg(1156)
    ->Arg(469)
    ->Arg(1155);

// Streams to values and script exchange, with the event side at work once a
// block: the frame recorder (1034) sends each block as a frame, which fires
// at the next block; script-to-mono (1033) receives a 512-sample frame from a
// warm pool before each block. The float and array recorders (227, 233, 555)
// are measured without triggers.
void RenderValueExchange(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    streamtest::PrimitiveRig rig(id);
    for (int pin = 0; pin < rig.Primitive()->GetInputCount(); ++pin) {
        if (streamtest::IsStreamPin(rig.InputType(pin)))
            rig.SetLanes<float>(pin, {0.01f, 0.02f, 0.03f, 0.04f});
    }
    rig.Step();
    const bool receives = id == 1033;
    ScriptFramePool pool;
    RenderBlocks(state, rig.Engine(), [&] {
        if (receives) {
            CTimedEventValue event(nullptr, 0.0, ScriptValue::FromFrame(pool.Take(kBlock)));
            event.m_targetPin = rig.Value(0).m_outputs[0].get();
            event.Execute();
        }
    });
}
// to float, to float array, to eight float arrays, to frame, to mono.
BENCHMARK(RenderValueExchange)->ArgName("id")->Arg(227)->Arg(233)->Arg(555)->Arg(1034)->Arg(1033);
}  // namespace

// Wave memory: readers, writers and the table oscillator with a memory on
// input 0 (4096 mono floats; for the array reader four of them; for the
// oscillator a table of 1024 waves of 2048 samples), indexes inside it.
namespace {

void RenderWaveMemory(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    streamtest::PrimitiveRig rig(id);
    const bool table = id == 1184;
    std::vector<float> samples(table ? 1024 * 2048 : 4096, 0.25f);
    MemBlock block(samples.data(), static_cast<int32_t>(samples.size() * 4), 1);
    std::vector<MemBlock*> blocks(4, &block);
    if (id == 1183)
        rig.Value(0).m_memArray = &blocks;
    else
        rig.Value(0).m_mem = &block;
    rig.Trigger(0);
    for (int pin = 1; pin < rig.Primitive()->GetInputCount(); ++pin) {
        if (streamtest::IsStreamPin(rig.InputType(pin)) && rig.InputType(pin) != ConnectorType::StreamBoolean)
            rig.SetLanes<float>(pin, table ? std::array<float, 4>{0.0104f, 0.02f, 0.03f, 0.04f}
                                           : std::array<float, 4>{1.0f, 17.4f, 300.0f, 2000.0f});
    }
    rig.Step();
    RenderBlocks(state, rig.Engine(), [] {});
}

// read, hop read, array read, mono writer, stereo writer, table oscillator.
BENCHMARK(RenderWaveMemory)->ArgName("id")->Arg(451)->Arg(532)->Arg(1183)->Arg(355)->Arg(345)->Arg(1184);

}  // namespace
