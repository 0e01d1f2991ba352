// Preset chunks from the host: SetChunk never reads out of bounds, and a
// refused chunk leaves every preset value as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../presets/PresetGraph.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"

namespace {

struct Values {
    std::vector<std::vector<float>> programs;
    std::vector<float> live;
    std::vector<int32_t> current;
    bool operator==(const Values&) const = default;
};

Values Take(const std::vector<CInstPresetFloat*>& floats) {
    Values values;
    for (CInstPresetFloat* component : floats) {
        values.programs.push_back(component->GetProgramValues());
        values.live.push_back(component->GetValue());
        values.current.push_back(component->GetCurrentProgram());
    }
    return values;
}

}  // namespace

// The first byte chooses a bank or one program; the rest is the chunk.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    ResetProcessState();
    const bool isPreset = (data[0] & 1) != 0;
    PresetGraph graph;
    std::vector<CInstPresetFloat*> floats;
    for (int i = 0; i < 3; ++i)
        floats.push_back(graph.AddFloat(static_cast<float>(i)));
    graph.SetProgramCount(4);
    for (int program = 0; program < 4; ++program) {
        graph.manager->SetCurrentProgram(program, false, false);
        for (size_t i = 0; i < floats.size(); ++i)
            floats[i]->SetParameter(0, static_cast<float>(program * 10 + static_cast<int>(i) + 1));
    }
    graph.manager->SetCurrentProgram(2, false, false);
    const Values before = Take(floats);
    std::vector<uint8_t> chunk(data + 1, data + size);
    const bool taken = graph.manager->SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), isPreset);
    if (!taken && Take(floats) != before)
        __builtin_trap();
    return 0;
}
