// A keystroke's parse: colouring re-parses a short DSP text on each change,
// so the cost of one parse of a small text (its stack switch included) counts.
#include <benchmark/benchmark.h>

#include <string>

#include "dsp/DspGrammer.h"

namespace {

void BM_ParseShortText(benchmark::State& state) {
    const std::string text = "streamin in; streamout out; float g;\r\nout = in * (g + 0.5) - abs(in);\r\n";
    CDspNullActions actions;
    for (auto _ : state)
        benchmark::DoNotOptimize(actions.DspGrammer(text).accepted);
}
BENCHMARK(BM_ParseShortText);

}  // namespace
