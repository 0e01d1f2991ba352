// Renders a FAUST-generated program: mono, 48 kHz, 64-frame blocks.
//
//   faust-<algorithm> FRAMES [--out FILE.f32]
//   faust-<algorithm> --wall [BLOCK [SECONDS [RUNS]]]
//
// Every input is held at 0.9 (the demo's cutoff). Instruction counts are taken
// inside RenderBlocks alone; without --out it keeps nothing, so it holds only
// the program's calls. --wall times compute with the monotonic clock as
// tessark-bench-wall times our plug-in: 200 warm-up blocks, then RUNS runs
// (7) of SECONDS (10) of audio in BLOCK-frame (64) blocks, and prints the
// median per sample.
// FAUST_HEADER and FAUST_CLASS come from the build.
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include FAUST_HEADER

namespace {

constexpr int kBlock = 64;
constexpr int kRate = 48000;
constexpr long kWarmUpBlocks = 200;

__attribute__((noinline)) void RenderBlocks(dsp& program, long frames, int block, float** inputs, float** outputs,
                                            std::vector<float>* keep) {
    for (long done = 0; done < frames; done += block) {
        const int count = static_cast<int>(frames - done < block ? frames - done : block);
        program.compute(count, inputs, outputs);
        if (keep)
            keep->insert(keep->end(), outputs[0], outputs[0] + count);
    }
}

struct Buffers {
    std::vector<std::vector<float>> inputBuffers;
    std::vector<std::vector<float>> outputBuffers;
    std::vector<float*> inputs;
    std::vector<float*> outputs;

    Buffers(dsp& program, int block)
        : inputBuffers(program.getNumInputs(), std::vector<float>(block, 0.9f)),
          outputBuffers(program.getNumOutputs(), std::vector<float>(block, 0.0f)) {
        for (auto& buffer : inputBuffers)
            inputs.push_back(buffer.data());
        for (auto& buffer : outputBuffers)
            outputs.push_back(buffer.data());
    }
};

int Wall(int argc, char** argv) {
    const int block = argc > 2 ? std::atoi(argv[2]) : kBlock;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 10.0;
    const int runs = argc > 4 ? std::atoi(argv[4]) : 7;
    if (block < 1 || block > 1 << 16 || seconds <= 0 || runs < 1) {
        std::fprintf(stderr, "usage: %s --wall [BLOCK [SECONDS [RUNS]]]\n", argv[0]);
        return 1;
    }
    FAUST_CLASS program;
    program.init(kRate);
    Buffers buffers(program, block);
    RenderBlocks(program, kWarmUpBlocks * block, block, buffers.inputs.data(), buffers.outputs.data(), nullptr);
    const long blocks = std::max(1L, static_cast<long>(seconds * kRate / block));
    const double samples = static_cast<double>(blocks) * block;
    std::vector<double> figures;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        RenderBlocks(program, blocks * block, block, buffers.inputs.data(), buffers.outputs.data(), nullptr);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        figures.push_back(took.count() / samples * 1e9);
    }
    std::vector<double> sorted = figures;
    std::sort(sorted.begin(), sorted.end());
    std::printf("wall: %d runs, median %.3f ns per sample\n", runs, sorted[sorted.size() / 2]);
    for (double figure : figures)
        std::printf("run %.3f\n", figure);
    std::printf("last sample %g\n", static_cast<double>(buffers.outputs[0][block - 1]));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && argc <= 5 && std::strcmp(argv[1], "--wall") == 0)
        return Wall(argc, argv);
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--out") == 0)) {
        std::fprintf(stderr, "usage: %s FRAMES [--out FILE.f32] | --wall [BLOCK [SECONDS [RUNS]]]\n", argv[0]);
        return 1;
    }
    const long frames = std::strtol(argv[1], nullptr, 10);
    FAUST_CLASS program;
    program.init(kRate);
    Buffers buffers(program, kBlock);

    const bool keep = argc == 4;
    std::vector<float> rendered;
    RenderBlocks(program, frames, kBlock, buffers.inputs.data(), buffers.outputs.data(), keep ? &rendered : nullptr);
    std::printf("frames %ld\n", frames);
    if (keep) {
        FILE* out = std::fopen(argv[3], "wb");
        if (!out || std::fwrite(rendered.data(), sizeof(float), rendered.size(), out) != rendered.size()) {
            std::fprintf(stderr, "cannot write %s\n", argv[3]);
            return 3;
        }
        std::fclose(out);
    }
    return 0;
}
