// The port number that travels with each MIDI message: read, tested and set.
// Every source sets it to -1; only the set-port component changes it.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// Answers the port of the last channel message and fires at each, also when
// the port did not change. System-exclusive messages are ignored.
class CInstMidiPort : public CInst {
public:
    using CInst::CInst;

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;

private:
    int16_t m_port = -1;
};

// Passes the messages of the port at input 1 as timed events of output 0.
class CInstMidiFilterPort : public CInst {
public:
    using CInst::CInst;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};

// Re-queues every message as a timed event of output 0, with the port at
// input 1 while that input is linked.
class CInstMidiSetPort : public CInst {
public:
    using CInst::CInst;
    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
};
