#include "components/midi/InstMidiVstOutput.h"

#include "engine/Synth.h"

CInstMidiVstOutput::CInstMidiVstOutput(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y), m_engine(synth) {
}

// The engine forgets it only while it is the engine's output.
CInstMidiVstOutput::~CInstMidiVstOutput() {
    if (m_engine != nullptr)
        m_engine->ClearMidiVstOutput(this);
}

void CInstMidiVstOutput::L2R_Midi(uint32_t, const MidiMessage& message, int) {
    if (CSynth* engine = GetSynth())
        engine->SendMidiToHost(message);
}
