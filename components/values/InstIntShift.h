// Integer shifts by the count's low five bits; each passes a trigger on once per id.
#pragma once

#include "core/Inst.h"

class CInstIntShiftLeft : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Arithmetic: copies of the sign bit come in.
class CInstIntShiftRight : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
