#include "components/system/PresetCreators.h"

#include "catalogue/CreationTable.h"
#include "components/system/InstPresetFloat.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterSystemPresetCreators() {
    RegisterCreator("CInstPresetFloat", Create<CInstPresetFloat>);
}
