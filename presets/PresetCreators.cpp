#include "presets/PresetCreators.h"

#include "catalogue/CreationTable.h"
#include "presets/InstPresetManager.h"

namespace {

CInst* CreatePresetManager(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new CInstPresetManager(id, synth, parent, x, y);
}

}  // namespace

void RegisterPresetCreators() {
    RegisterCreator("CInstPresetManager", CreatePresetManager);
}
