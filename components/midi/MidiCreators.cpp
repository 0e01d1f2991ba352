#include "components/midi/MidiCreators.h"

#include "catalogue/CreationTable.h"
#include "components/midi/InstMidiToVoices.h"
#include "components/midi/InstVoicesToPoly.h"

namespace {

template <typename T>
CInst* Create(int16_t id, CSynth* synth, CInstCustom* parent, int16_t x, int16_t y) {
    return new T(id, synth, parent, x, y);
}

}  // namespace

void RegisterMidiCreators() {
    RegisterCreator("CInstMidiToVoices", Create<CInstMidiToVoices>);
    RegisterCreator("CInstVoicesToPoly", Create<CInstVoicesToPoly>);
}
