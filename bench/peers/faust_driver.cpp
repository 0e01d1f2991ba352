// Renders a FAUST-generated program: mono, 48 kHz, 64-frame blocks.
//
//   faust-<algorithm> FRAMES [--out FILE.f32]
//
// Every input is held at 0.9 (the demo's cutoff). Instruction counts are taken
// inside RenderBlocks alone; without --out it keeps nothing, so it holds only
// the program's calls.
// FAUST_HEADER and FAUST_CLASS come from the build.
#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include FAUST_HEADER

namespace {

constexpr int kBlock = 64;
constexpr int kRate = 48000;

__attribute__((noinline)) void RenderBlocks(dsp& program, long frames, float** inputs, float** outputs,
                                            std::vector<float>* keep) {
    for (long done = 0; done < frames; done += kBlock) {
        const int count = static_cast<int>(frames - done < kBlock ? frames - done : kBlock);
        program.compute(count, inputs, outputs);
        if (keep)
            keep->insert(keep->end(), outputs[0], outputs[0] + count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--out") == 0)) {
        std::fprintf(stderr, "usage: %s FRAMES [--out FILE.f32]\n", argv[0]);
        return 1;
    }
    const long frames = std::strtol(argv[1], nullptr, 10);
    FAUST_CLASS program;
    program.init(kRate);
    std::vector<std::vector<float>> inputBuffers(program.getNumInputs(), std::vector<float>(kBlock, 0.9f));
    std::vector<std::vector<float>> outputBuffers(program.getNumOutputs(), std::vector<float>(kBlock, 0.0f));
    std::vector<float*> inputs, outputs;
    for (auto& buffer : inputBuffers)
        inputs.push_back(buffer.data());
    for (auto& buffer : outputBuffers)
        outputs.push_back(buffer.data());

    const bool keep = argc == 4;
    std::vector<float> rendered;
    RenderBlocks(program, frames, inputs.data(), outputs.data(), keep ? &rendered : nullptr);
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
