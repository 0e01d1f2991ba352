// Dumps the wave tables and mip-map levels our components make, with their
// inputs, for tests/oracles/wave_table_builder.py:
//   wave_tables_runner FOLDER
// FOLDER/cases.txt has one line per case:
//   table NAME KEEP LIMITS                      (LIMITS: comma list, or -)
//   mipmap NAME LENGTH CUTOFF LEVELS_PER_OCTAVE STAGES SPECTRAL LEVELS WAVES
// with NAME.in (the input floats) and NAME.out (the table, or every level
// block in list order), float32 little-endian.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "core/MemBlock.h"
#include "tests/components/bench/ComponentBench.h"

namespace {

using Floats = std::vector<float>;
using Ints = std::vector<int32_t>;

// The bytes go out in the machine's own order, which matches the little-endian format on a
// little-endian machine. A count of zero still creates the file, empty.
void WriteFloats(const std::string& path, const float* values, size_t count) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(count * sizeof(float)));
}

// The first amplitude belongs to harmonic 1, the next to harmonic 2, and so on. The period is
// separate from the count, so a wave can run over several cycles or stop inside one.
Floats Harmonics(size_t count, size_t period, std::initializer_list<double> amplitudes, double offset) {
    Floats wave(count);
    for (size_t t = 0; t < count; ++t) {
        double x = offset;
        double harmonic = 1;
        for (const double amplitude : amplitudes) {
            x += amplitude * std::sin(2 * std::numbers::pi * harmonic * static_cast<double>(t) / static_cast<double>(period));
            ++harmonic;
        }
        wave[t] = static_cast<float>(x);
    }
    return wave;
}

// With an odd count the extra sample falls in the negative half: 5 gives two of 1 and three of -1.
Floats Square(size_t count) {
    Floats wave(count);
    for (size_t t = 0; t < count; ++t)
        wave[t] = t < count / 2 ? 1.0f : -1.0f;
    return wave;
}

// A seed fixes the generator's sequence, but the standard leaves the distribution's algorithm to
// the library, so values can differ between toolchains. The oracle reads the input saved with each
// case and does not depend on them.
Floats Noise(size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Floats wave(count);
    for (float& x : wave)
        x = uniform(generator);
    return wave;
}

// Each case runs on a fresh bench, so no component state carries over from one to the next, and
// its line is added to cases.txt after its two data files are written. The folder must already
// exist, because opening a stream does not create it.
class Runner {
public:
    explicit Runner(std::string folder) : m_folder(std::move(folder)), m_cases(m_folder + "/cases.txt") {}

    bool Good() const { return m_cases.good(); }

    void Table(const std::string& name, const Floats& wave, bool keep, const std::optional<Ints>& limits) {
        ComponentBench bench;
        CInst* maker = bench.Create(1178);
        bench.Feed(maker, 0, ConnectorType::FloatArray)->floatArray = wave;
        bench.Feed(maker, 1, ConnectorType::Boolean)->boolValue = keep;
        bench.Feed(maker, 2, ConnectorType::IntArray)->intArray = limits;
        // The trigger is fed and fired last, once the wave, the flag and the limits are in place
        // for the build to read.
        bench.Feed(maker, 3, ConnectorType::Trigger)->Fire();
        const MemBlock* table = bench.PullMem(maker, 0);
        WriteFloats(m_folder + "/" + name + ".in", wave.data(), wave.size());
        // When no table was made, the .out file is written empty, so the case still has both its
        // files.
        WriteFloats(m_folder + "/" + name + ".out", table ? table->GetFloats() : nullptr,
                    table ? static_cast<size_t>(table->GetFloatCount()) : 0);
        // Absent and empty limits both end up as "-"; otherwise {0, -2, 2} becomes "0,-2,2".
        std::string list = "-";
        if (limits && !limits->empty()) {
            list.clear();
            for (const int32_t limit : *limits)
                list += (list.empty() ? "" : ",") + std::to_string(limit);
        }
        m_cases << "table " << name << " " << (keep ? 1 : 0) << " " << list << "\n";
    }

    void Mipmap(const std::string& name, const Floats& source, int32_t length, float cutoff, float perOctave,
                int32_t stages, bool spectral) {
        ComponentBench bench;
        CInst* builder = bench.Create(448);
        SampleBuffer buffer = SampleBuffer::Allocate(static_cast<int64_t>(source.size() * sizeof(float)));
        std::copy(source.begin(), source.end(), buffer.GetFloats());
        // MemBlock takes its size in bytes, hence the multiplication by sizeof(float), and it
        // points at the samples in `buffer` that were just filled.
        MemBlock block(buffer.GetData(), static_cast<int32_t>(source.size() * sizeof(float)), 1);
        bench.Feed(builder, 0, ConnectorType::Mem)->mem = &block;
        bench.Feed(builder, 2, ConnectorType::Float)->floatValue = cutoff;
        bench.Feed(builder, 3, ConnectorType::Float)->floatValue = perOctave;
        bench.Feed(builder, 4, ConnectorType::Int)->intValue = stages;
        bench.Feed(builder, 5, ConnectorType::Boolean)->boolValue = spectral;
        // The wave length is wired last because firing it starts the build, which needs the other
        // inputs set by then.
        BenchSource* waveLength = bench.Feed(builder, 1, ConnectorType::Int);
        waveLength->intValue = length;
        waveLength->Fire();
        Floats levels;
        const std::vector<MemBlock*>* blocks = bench.PullMemArray(builder, 0);
        const size_t count = blocks ? blocks->size() : 0;
        for (size_t i = 0; i < count; ++i)
            levels.insert(levels.end(), (*blocks)[i]->GetFloats(),
                          (*blocks)[i]->GetFloats() + (*blocks)[i]->GetFloatCount());
        // Only whole waves count: 350 samples at length 100 give 3. The length must not be zero.
        const size_t waves = source.size() / static_cast<size_t>(length);
        WriteFloats(m_folder + "/" + name + ".in", source.data(), source.size());
        WriteFloats(m_folder + "/" + name + ".out", levels.data(), levels.size());
        char line[256];
        // Nine significant digits bring a float back exactly when it is read. A line over 255
        // characters would be cut and lose its newline, so names must stay short. Levels are
        // written per wave, the block count divided by the waves, with 0 guarding a source shorter
        // than one wave.
        std::snprintf(line, sizeof line, "mipmap %s %d %.9g %.9g %d %d %zu %zu\n", name.c_str(), length,
                      static_cast<double>(cutoff), static_cast<double>(perOctave), stages, spectral ? 1 : 0,
                      waves == 0 ? 0 : count / waves, waves);
        m_cases << line;
    }

private:
    // Must stay declared before m_cases, whose path is built from it: members are initialised in
    // declaration order.
    std::string m_folder;
    std::ofstream m_cases;
};

}  // namespace

// Exits with 2 on wrong arguments, 1 when cases.txt cannot be opened and 0 once the cases have
// run.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wave_tables_runner FOLDER\n");
        return 2;
    }
    Runner runner(argv[1]);
    if (!runner.Good())
        return 1;
    runner.Table("sine_512", Harmonics(512, 512, {1.0}, 0.0), false, Ints{1});
    runner.Table("square_512", Square(512), false, Ints{1, 3});
    runner.Table("noise_1000", Noise(1000, 7), false, std::nullopt);
    runner.Table("noise_1000_constant", Noise(1000, 11), true, Ints{});
    // The limits mix zero, a negative, two ordinary values and one beyond half the cycle, and the
    // 300 samples run past one period of 256.
    runner.Table("mixed_300", Harmonics(300, 256, {0.5, 0.25, 0.125}, 0.3), true, Ints{0, -2, 2, 5, 400});

    // 168 samples are three and a half cycles of 48, so the source ends in half a wave.
    const Floats cycles = Harmonics(48 * 7 / 2, 48, {1.0, 0.5, 0.3, 0.2}, 0.0);
    runner.Mipmap("spectral_48", cycles, 48, 0.0f, 2.0f, 0, true);
    runner.Mipmap("spectral_64", Noise(64 * 3, 5), 64, 0.0f, 1.0f, 0, true);
    runner.Mipmap("spectral_100", Noise(100 * 2, 9), 100, 0.0f, 3.0f, 0, true);
    // The filtered cases vary the stages over 1, 5 and 0, and the second ends in 50 samples that
    // do not fill a wave.
    runner.Mipmap("filtered_64", Noise(64 * 4, 13), 64, 5000.0f, 1.0f, 1, false);
    runner.Mipmap("filtered_100", Noise(100 * 3 + 50, 17), 100, 12000.0f, 3.0f, 5, false);
    runner.Mipmap("filtered_stages_0", Noise(32 * 2, 19), 32, 3000.0f, 2.0f, 0, false);
    return 0;
}
