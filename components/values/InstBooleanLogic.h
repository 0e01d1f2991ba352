// Boolean gates: and, or, exclusive or, not. Each passes a trigger on once
// per id and recomputes on every pull.
#pragma once

#include "core/Inst.h"

class CInstBooleanAnd : public CInst {
public:
    using CInst::CInst;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstBooleanOr : public CInst {
public:
    using CInst::CInst;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstBooleanXOr : public CInst {
public:
    using CInst::CInst;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstBoolNot : public CInst {
public:
    using CInst::CInst;
    bool R2L_GetBoolean(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
