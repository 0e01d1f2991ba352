// Integer bit logic: and, or, exclusive or, complement, negation. Each passes
// a trigger on once per id and recomputes on every pull.
#pragma once

#include "core/Inst.h"

class CInstIntAnd : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstIntOr : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstIntXOr : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

class CInstIntNot : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Two's complement negation: -2147483648 stays -2147483648.
class CInstIntInv : public CInst {
public:
    using CInst::CInst;
    int32_t R2L_GetInt(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
