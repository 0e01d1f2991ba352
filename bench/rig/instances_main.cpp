// tessark-bench-instances: opens N instances of a plug-in in one process,
// each started and rendering one block, and reports the resident memory
// after the first and after the last.
//
//   tessark-bench-instances PLUGIN.so [--instances N] [--block B]
//
// Prints "memory: 1 instance, VmRSS K kB", "memory: N instances, VmRSS K kB"
// and "memory: marginal K kB per instance" ((last - first) / (N - 1)).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/vst/Vst.h"

namespace {

using PluginMain = AEffect* (*)(audioMasterCallback);

// One record serves all the instances. main sets rate, tempo and flags before the first Open and
// no code here moves it afterwards, so the position stays at zero. Answer hands out its address,
// so it has to live as long as the plug-ins do.
VstTimeInfo g_time{};

// What a plain host answers: its version, the time, yes to the usual abilities.
intptr_t Answer(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (opcode) {
        case audioMasterVersion:
            // 2400 stands for VST 2.4. Plug-ins commonly ask for it inside their entry function,
            // before an AEffect exists, so the callback must work without its effect argument.
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<intptr_t>(&g_time);
        case audioMasterCanDo:
            return 1;
        default:
            return 0;
    }
}

// The figure covers the whole process, the rig and the shared library included; main therefore
// uses differences. Without a readable status file or a VmRSS line the answer is 0.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long, so parsing starts just after the colon. strtol skips
        // the padding and stops at the unit: "VmRSS:   5120 kB" gives 5120.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

// The two pointer lists refer to the sample buffers inside channels, so channels must not be
// resized once they are filled.
struct Instance {
    AEffect* effect = nullptr;
    std::vector<std::vector<float>> channels;
    std::vector<float*> inputs;
    std::vector<float*> outputs;
};

intptr_t Dispatch(AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
}

// A null effect or a wrong magic number returns false before any opcode is sent. Sample rate and
// block size go in while the plug-in is still switched off, as VST 2 expects, and effMainsChanged
// with 1 then starts it.
bool Open(PluginMain entry, int32_t block, Instance& instance) {
    instance.effect = entry(&Answer);
    if (instance.effect == nullptr || instance.effect->magic != kEffectMagic)
        return false;
    AEffect* effect = instance.effect;
    Dispatch(effect, effOpen);
    Dispatch(effect, effSetSampleRate, 0, 0, 48000.0f);
    Dispatch(effect, effSetBlockSize, 0, block);
    Dispatch(effect, effMainsChanged, 0, 1);
    // Inputs come first: 2 inputs and 2 outputs with a block of 64 give four zeroed buffers of 64
    // floats, 0 and 1 for the inputs, 2 and 3 for the outputs.
    const int32_t count = effect->numInputs + effect->numOutputs;
    instance.channels.assign(static_cast<size_t>(count > 0 ? count : 0), std::vector<float>(static_cast<size_t>(block)));
    for (int32_t i = 0; i < count; ++i)
        (i < effect->numInputs ? instance.inputs : instance.outputs).push_back(instance.channels[static_cast<size_t>(i)].data());
    // The closing null also gives a plug-in without inputs a real array to receive instead of the
    // data() of an empty vector.
    instance.inputs.push_back(nullptr);
    instance.outputs.push_back(nullptr);
    // Memory first touched while rendering becomes resident only now, so this block has to run
    // before main takes its reading.
    effect->processReplacing(effect, instance.inputs.data(), instance.outputs.data(), block);
    return true;
}

// Switching off comes before closing. By VST convention effClose frees the effect, so the pointer
// must not be used afterwards.
void Close(Instance& instance) {
    Dispatch(instance.effect, effMainsChanged, 0, 0);
    Dispatch(instance.effect, effClose);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tessark-bench-instances PLUGIN.so [--instances N] [--block B]\n");
        return 1;
    }
    int instances = 32;
    int32_t block = 64;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--instances") == 0)
            instances = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--block") == 0)
            block = std::atoi(argv[i + 1]);
    }
    // The marginal figure divides by instances - 1, hence the minimum of two. Text that is no
    // number becomes 0 in atoi and ends here too.
    if (instances < 2 || block < 1) {
        std::fprintf(stderr, "tessark-bench-instances: at least 2 instances and a block of 1\n");
        return 1;
    }
    g_time.sampleRate = 48000;
    g_time.tempo = 120;
    g_time.flags = kVstTransportPlaying | kVstTempoValid;
    std::string path = argv[1];
    // dlopen searches the system's library directories for a name without a slash; the prefix
    // makes it take the file in the current directory.
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "tessark-bench-instances: %s\n", dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<PluginMain>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) {
        std::fprintf(stderr, "tessark-bench-instances: no VSTPluginMain\n");
        return 2;
    }
    std::vector<Instance> opened(static_cast<size_t>(instances));
    long first = 0;
    for (int i = 0; i < instances; ++i) {
        if (!Open(entry, block, opened[static_cast<size_t>(i)])) {
            std::fprintf(stderr, "tessark-bench-instances: instance %d did not start\n", i + 1);
            return 3;
        }
        if (i == 0) {
            // The library is loaded and one instance has rendered by now, so costs paid once
            // cancel out in the subtraction below.
            first = ResidentKilobytes();
            std::printf("memory: 1 instance, VmRSS %ld kB\n", first);
        }
    }
    const long last = ResidentKilobytes();
    std::printf("memory: %d instances, VmRSS %ld kB\n", instances, last);
    // For example, 20000 kB after the first and 51000 kB after the 32nd give 31000 / 31 = 1000.0
    // kB. The instances are closed only after this, so the last reading includes them all.
    std::printf("memory: marginal %.1f kB per instance\n", static_cast<double>(last - first) / (instances - 1));
    for (Instance& instance : opened)
        Close(instance);
    return 0;
}
