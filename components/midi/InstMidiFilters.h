// Components that pass some MIDI messages and drop the rest.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// Passes every message whose first data byte equals the number at input 1,
// whatever its status, as a timed event of output 0.
class CInstMidiNoteEqual : public CInst {
public:
    using CInst::CInst;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};

// Passes the messages of the channel at input 1 at once, with the incoming id.
// System messages and system-exclusive records count as channel 0.
class CInstMidiChannelFilter : public CInst {
public:
    using CInst::CInst;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};
