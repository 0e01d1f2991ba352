// A note name read as a MIDI note number. The text is parsed at the first
// pull and then only at triggers; between them the number holds.
#pragma once

#include "core/Inst.h"

class CInstNoteNameToInt : public CInst {
public:
    CInstNoteNameToInt(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInputLinksChanged(int pin) override;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Parse();

    int32_t m_value = 0;
};
