// Program and bank files from anywhere: the load component's reader never
// reads out of bounds, and a refused file leaves every preset value as it was.
// The first byte chooses a program file (bit 0) or a bank file; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "components/midi/PresetFile.h"
#include "components/midi/PresetRig.h"
#include "platform/win/Diagnostics.h"

namespace {

std::vector<std::vector<uint8_t>> Fields(PresetRig& rig) {
    std::vector<std::vector<uint8_t>> fields;
    for (CInst* component : rig.presets) {
        fields.push_back(rig.bench.SaveData(component));
        fields.push_back({static_cast<uint8_t>(dynamic_cast<CInstPresetBase*>(component)->GetCurrentProgram())});
    }
    return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    DiagnosticsCapture quiet;
    PresetRig rig;
    // The layout of the oracles' files: a float, an array of two, a text, a float.
    rig.Add<CInstPresetFloat>(189, 0.0f);
    auto* array = rig.AddArray(2, 1.0f, 0.5f);
    auto* text = rig.Add<CInstPresetString>(536, 2.0f);
    rig.Add<CInstPresetFloat>(189, 3.0f);
    rig.SetPrograms(3);
    array->SetFirstParamIndex(1);
    array->SetParameter(2, 0.75f);
    text->L2R_SetNProgs(3, 0, false);
    rig.manager->SetCurrentProgram(1, false, false);
    auto* load = rig.AddStorage<CInstPresetLoad>(1163);
    PresetFileFilter filter;
    filter.programFile = (data[0] & 1) != 0;
    filter.paddedId = "TkPl";
    const auto before = Fields(rig);
    const bool loaded = load->LoadFileBytes(std::span<const uint8_t>(data + 1, size - 1), filter, 0);
    if (!loaded && Fields(rig) != before)
        __builtin_trap();
    return 0;
}
