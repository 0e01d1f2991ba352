// tessark-bench-wall: the wall-clock time a host pays for a plug-in's
// audio, measured in process: the plug-in loaded with dlopen, a host
// callback answering the time opcodes, processReplacing timed with the
// monotonic clock.
//
//   tessark-bench-wall PLUGIN.so [--block B] [--seconds S] [--runs R]
//                      [--warmup BLOCKS] [--param INDEX VALUE]...
//
// Each run renders S seconds of mono 48 kHz audio in blocks of B frames;
// before the first, BLOCKS blocks warm the caches and the branch predictors.
// Prints "wall: R runs, median N ns per sample" and each run's figure.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/vst/Vst.h"

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);
using Clock = std::chrono::steady_clock;

constexpr int32_t kRate = 48000;

// What a plain host reports while it plays: the position moves by each block.
struct Transport {
    VstTimeInfo info{};
    // Counted in frames. It runs on through the warm-up and all the runs without a reset, so the
    // plug-in sees one continuous playback.
    double position = 0;

    // Rebuilds the record in place from the position. Its address stays the same, which matters
    // because Answer hands out a pointer to it.
    void Fill() {
        info = VstTimeInfo{};
        info.samplePos = position;
        info.sampleRate = kRate;
        info.tempo = 120;
        // Seconds times beats per second: at position 48000 and tempo 120 this is 1 * 120 / 60 = 2
        // quarter notes. The tempo must be set before this line reads it.
        info.ppqPos = position / kRate * info.tempo / 60.0;
        info.timeSigNumerator = 4;
        info.timeSigDenominator = 4;
        // The flags tell the plug-in which optional fields it may read, so they have to match the
        // fields filled above.
        info.flags = kVstTransportPlaying | kVstPpqPosValid | kVstTempoValid | kVstTimeSigValid;
    }
};

Transport g_transport;

intptr_t Answer(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<intptr_t>(&g_transport.info);
        case audioMasterGetSampleRate:
            return kRate;
        case audioMasterCanDo:
            return 1;
        default:
            return 0;
    }
}

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
}

struct Options {
    std::string plugin;
    int32_t block = 64;
    double seconds = 10;
    int runs = 7;
    long warmup = 200;
    std::vector<std::pair<int32_t, float>> parameters;
};

// False means wrong usage. Numbers are not checked while parsing: "--block abc" becomes 0 through
// atoi and fails the range check at the end.
bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc < 2)
        return false;
    options.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        // The number of words after this one. --param needs two; with fewer it falls through to a
        // branch that returns false.
        const int left = argc - i - 1;
        if (name == "--param" && left >= 2) {
            options.parameters.emplace_back(std::atoi(argv[i + 1]), static_cast<float>(std::atof(argv[i + 2])));
            // Skips the index and the value; the loop's own step then moves past the option name.
            i += 2;
        } else if (left < 1) {
            return false;
        } else if (name == "--block") {
            options.block = std::atoi(argv[++i]);
        } else if (name == "--seconds") {
            options.seconds = std::atof(argv[++i]);
        } else if (name == "--runs") {
            options.runs = std::atoi(argv[++i]);
        } else if (name == "--warmup") {
            options.warmup = std::atol(argv[++i]);
        } else {
            return false;
        }
    }
    return options.block >= 1 && options.block <= 1 << 16 && options.runs >= 1 && options.seconds > 0 &&
           options.warmup >= 0;
}

// Owns the sample buffers and keeps raw pointers into them, which hold because the buffers are not
// resized after construction. A copied Player would still point at the buffers of the one it was
// copied from.
class Player {
public:
    Player(AEffect* effect, int32_t block) : m_effect(effect), m_block(block) {
        // A negative channel count is taken as zero, so it cannot reduce the number of buffers for
        // the other direction.
        const int32_t count = std::max(effect->numInputs, 0) + std::max(effect->numOutputs, 0);
        m_channels.assign(static_cast<size_t>(count), std::vector<float>(static_cast<size_t>(block)));
        for (int32_t i = 0; i < count; ++i)
            (i < effect->numInputs ? m_inputs : m_outputs).push_back(m_channels[static_cast<size_t>(i)].data());
        // The null entries close the lists, and LastSample relies on the one for outputs: without
        // output channels it finds null at index 0.
        m_inputs.push_back(nullptr);
        m_outputs.push_back(nullptr);
    }

    // Renders `blocks` blocks and answers the seconds they took.
    double Render(long blocks) {
        // The span includes filling the transport and moving the position, so their small cost is
        // part of the figure. Zero blocks, as with --warmup 0, render nothing.
        const auto start = Clock::now();
        for (long i = 0; i < blocks; ++i) {
            g_transport.Fill();
            m_effect->processReplacing(m_effect, m_inputs.data(), m_outputs.data(), m_block);
            // Moved only after the block is rendered, so the plug-in sees the position of the
            // block's first frame.
            g_transport.position += m_block;
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    float LastSample() const { return m_outputs[0] != nullptr ? m_outputs[0][m_block - 1] : 0.0f; }

private:
    AEffect* m_effect;
    int32_t m_block;
    std::vector<std::vector<float>> m_channels;
    std::vector<float*> m_inputs;
    std::vector<float*> m_outputs;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: tessark-bench-wall PLUGIN.so [--block B] [--seconds S] [--runs R] [--warmup BLOCKS] "
                     "[--param INDEX VALUE]...\n");
        return 1;
    }
    std::string path = options.plugin;
    // A bare file name would send dlopen to the library search path, so it is pinned to the
    // current directory.
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tessark-bench-wall: %s\n", dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
    // A missing entry point leaves effect null, so the single check below covers it together with
    // a refused or unsuitable plug-in.
    AEffect* effect = entry != nullptr ? entry(&Answer) : nullptr;
    if (effect == nullptr || effect->magic != kEffectMagic || effect->processReplacing == nullptr) {
        std::fprintf(stderr, "tessark-bench-wall: %s is no replacing VST 2.4 plug-in\n", path.c_str());
        return 2;
    }
    // Filled before effOpen, so a plug-in that asks for the time while opening already gets a
    // tempo and a rate.
    g_transport.Fill();
    Dispatch(effect, effOpen);
    Dispatch(effect, effSetSampleRate, 0, 0, static_cast<float>(kRate));
    Dispatch(effect, effSetBlockSize, 0, options.block);
    Dispatch(effect, effMainsChanged, 0, 1);
    Dispatch(effect, effStartProcess);
    // Set before the warm-up, so that the timed runs measure the plug-in with these values already
    // in place.
    for (const auto& [index, value] : options.parameters)
        effect->setParameter(effect, index, value);

    Player player(effect, options.block);
    player.Render(options.warmup);
    // Only whole blocks are rendered: 10 s in blocks of 64 gives 480000 / 64 = 7500. A time
    // shorter than one block still renders one.
    const long blocks = std::max(1L, static_cast<long>(options.seconds * kRate / options.block));
    // Taken from the blocks really rendered, not from the seconds asked for: 480 frames in blocks
    // of 100 become 4 blocks, so the time is divided by 400.
    const double samples = static_cast<double>(blocks) * options.block;
    std::vector<double> figures;
    for (int run = 0; run < options.runs; ++run)
        figures.push_back(player.Render(blocks) / samples * 1e9);
    // A copy is sorted, so the single figures can still be printed in the order they were
    // measured.
    std::vector<double> sorted = figures;
    std::sort(sorted.begin(), sorted.end());
    // 7 runs take index 3, the middle one; an even number takes the upper of the two middle
    // values.
    std::printf("wall: %d runs, median %.3f ns per sample\n", options.runs, sorted[sorted.size() / 2]);
    for (double figure : figures)
        std::printf("run %.3f\n", figure);
    std::printf("last sample %g\n", static_cast<double>(player.LastSample()));

    // Shutdown undoes the start in reverse: processing stops, the plug-in is switched off, then
    // closed. The effect must not be used after effClose.
    Dispatch(effect, effStopProcess);
    Dispatch(effect, effMainsChanged, 0, 0);
    Dispatch(effect, effClose);
    return 0;
}
