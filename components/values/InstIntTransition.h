// A transition detector: a trigger when the value at input 0 moved from the
// "from" value to the "to" value between two triggers.
#pragma once

#include "core/Inst.h"

class CInstIntTransition : public CInst {
public:
    CInstIntTransition(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInit() override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    int32_t GetLast() const { return m_last; }

private:
    int32_t m_last = -1;
};
