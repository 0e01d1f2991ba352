// System-exclusive messages to and from hexadecimal text (SysexText.h).
#pragma once

#include <cstdint>

#include "core/Inst.h"
#include "platform/mfc/String.h"

// Sends the message that the text at input 0 describes at each trigger at input 1.
class CInstMidiStringToSysex : public CInst {
public:
    using CInst::CInst;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Keeps the text of the last system-exclusive message that arrived and says so
// from output 1; output 0 answers pulls with it.
class CInstMidiSysexToString : public CInst {
public:
    using CInst::CInst;

    void L2R_Midi(uint32_t id, const MidiMessage& message, int pin) override;
    CString R2L_GetString(uint32_t id, int pin) override;
    bool QueueMidiAsEvent(const MidiMessage& message, int pin, int extra) override;
    void SendMidi(const MidiMessage& message, int pin, int extra) override;

private:
    CString m_text;
};
