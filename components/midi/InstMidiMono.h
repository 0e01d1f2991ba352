// Last-note priority over the notes held.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

// Keeps the held notes in the order they were pressed; the current note is the
// latest still held, and stays when the last one is released. Outputs: the
// current note, the number held and the note's frequency as a fraction of
// half the sample rate.
class CInstMidiMono : public CInst {
public:
    CInstMidiMono(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    void SendMidi(const MidiMessage& message, int pin, int extra) override;
    bool TriggerOnLink(int pin) override;

private:
    bool Press(uint8_t note);
    bool Release(uint8_t note);
    float Frequency();

    uint8_t m_current = 0;
    std::vector<uint8_t> m_held;
};
