// Preset table texts: reading never fails unsafely, whatever the text.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../presets/PresetGraph.h"
#include "base/RunMode.h"
#include "support/ProcessState.h"

// The first byte chooses a bank or one program; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    ResetProcessState();
    const bool isPreset = (data[0] & 1) != 0;
    PresetGraph graph;
    for (int i = 0; i < 3; ++i)
        graph.AddFloat(static_cast<float>(i));
    graph.SetProgramCount(4);
    CString text(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    std::vector<CString> names;
    graph.manager->ReadPresetTable(text, names, isPreset);
    return 0;
}
