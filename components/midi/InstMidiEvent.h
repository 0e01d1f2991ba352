// Components that build MIDI messages from integers: any message from four
// numbers, and a note of fixed length.
#pragma once

#include <cstdint>

#include "core/Inst.h"

// A message from status, channel and two data bytes, built and sent at each
// trigger at input 4.
class CInstMidiEvent : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// A note-on and, the duration later, its note-off. Both go on the engine's
// timed queue as events of output 0, so the note-off is sent on the thread
// that runs the queue, under its lock, and never after the component is
// gone (its queued events leave with it).
class CInstMidiNoteEvent : public CInst {
public:
    CInstMidiNoteEvent(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void ReadInput(int pin);
    void StartNote();

    int32_t m_channel = 1;
    int32_t m_note = 64;
    int32_t m_velocity = 127;
    int32_t m_duration = 500;
};
