// ComputeFFT over the lengths the spectrum components and the wave-table
// builders use, in both directions, and a 4096-point resample in each mode.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "components/values/Fft.h"
#include "components/values/FloatArrayMath.h"

namespace {

void Transform(benchmark::State& state, int16_t direction) {
    const auto n = static_cast<int32_t>(state.range(0));
    std::vector<double> re(static_cast<size_t>(n));
    std::vector<double> im(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        re[static_cast<size_t>(i)] = std::sin(0.01 * i);
        im[static_cast<size_t>(i)] = std::cos(0.03 * i);
    }
    // Each pass starts from the same input (the copy is a small part of the
    // time): repeated in place, the values would shrink to denormals or grow
    // to infinities.
    std::vector<double> workRe(re.size());
    std::vector<double> workIm(im.size());
    for (auto _ : state) {
        workRe = re;
        workIm = im;
        ComputeFFT(direction, n, workRe.data(), workIm.data());
        benchmark::DoNotOptimize(workRe.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void ForwardFFT(benchmark::State& state) {
    Transform(state, kForwardFFT);
}

void InverseFFT(benchmark::State& state) {
    Transform(state, kInverseFFT);
}

// 4096 points read from a 1000-element array, without wrap.
void Resample4096(benchmark::State& state) {
    const auto mode = static_cast<int32_t>(state.range(0));
    std::vector<float> input(1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.05f * static_cast<float>(i));
    std::vector<float> result;
    for (auto _ : state) {
        Resample(input, 4096, mode, false, result);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}

}  // namespace

BENCHMARK(ForwardFFT)->RangeMultiplier(2)->Range(1 << 10, 1 << 16);
BENCHMARK(InverseFFT)->RangeMultiplier(2)->Range(1 << 10, 1 << 16);
BENCHMARK(Resample4096)->DenseRange(kResampleNearest, kResampleCubic);
