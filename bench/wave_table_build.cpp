// The wave-table maker without a limit list (N / 2 levels of N floats, one
// inverse transform each, into a fresh table buffer) at N = 2048 and 16384,
// and the spectral mip-map levels of 64 waves of 2048 floats.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "components/values/WaveTables.h"
#include "core/MemBlock.h"

namespace {

// One rising ramp from -1 to just under 1: length 4 gives -1, -0.5, 0, 0.5.
std::vector<float> Cycle(size_t length) {
    std::vector<float> wave(length);
    for (size_t t = 0; t < length; ++t)
        wave[t] = static_cast<float>(t) / static_cast<float>(length) * 2.0f - 1.0f;
    return wave;
}

void WaveTableBuild(benchmark::State& state) {
    const auto length = static_cast<int32_t>(state.range(0));
    const std::vector<float> wave = Cycle(static_cast<size_t>(length));
    const std::vector<int32_t> limits = WaveTableLimits({}, length);
    // For N = 2048 this is 1,024 levels x 2,048 = 2,097,152 floats; for N = 16384 it is
    // 134,217,728 floats, or 512 MiB per table.
    const int64_t floats = static_cast<int64_t>(limits.size()) * length;
    for (auto _ : state) {
        // Allocated inside the loop, so the cost of a fresh buffer is part of the time.
        SampleBuffer table = SampleBuffer::Allocate(floats * static_cast<int64_t>(sizeof(float)));
        BuildWaveTable(wave, limits, false, std::span<float>(table.GetFloats(), static_cast<size_t>(floats)));
        // These two calls make the compiler treat the table as read, so it cannot drop the writes
        // as unused.
        benchmark::DoNotOptimize(table.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * floats);
}

void SpectralMipmap(benchmark::State& state) {
    constexpr int32_t kWaveLength = 2048;
    constexpr int32_t kWaves = 64;
    // A single ramp of 131,072 floats covers all 64 waves, and each level is given the same
    // length.
    const std::vector<float> source = Cycle(static_cast<size_t>(kWaveLength) * kWaves);
    MipmapSettings settings;
    settings.waveLength = kWaveLength;
    settings.levelsPerOctave = 1.0f;
    settings.spectral = true;
    const int32_t levels = MipmapLevelCount(kWaveLength, settings.levelsPerOctave);
    const size_t levelFloats = source.size();
    const auto transformLength = static_cast<size_t>(MipmapTransformLength(kWaveLength));
    // Work arrays handed to every level in turn. They are made once, before the loop, so their
    // allocation is not timed.
    std::vector<double> re(transformLength);
    std::vector<double> im(transformLength);
    for (auto _ : state) {
        SampleBuffer buffer = SampleBuffer::Allocate(static_cast<int64_t>(levels) * static_cast<int64_t>(levelFloats) * 4);
        for (int32_t j = 0; j < levels; ++j) {
            // The levels lie end to end in one buffer: level 2 starts at float 262,144.
            const std::span<float> level(buffer.GetFloats() + static_cast<size_t>(j) * levelFloats, levelFloats);
            BuildMipmapLevel(source, level, j, settings, re, im);
        }
        benchmark::DoNotOptimize(buffer.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * levels * static_cast<int64_t>(levelFloats));
    state.counters["levels"] = levels;
}

}  // namespace

BENCHMARK(WaveTableBuild)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(SpectralMipmap)->Unit(benchmark::kMillisecond);
