// Float functions of one or two inputs: trigonometric and hyperbolic
// functions, the decimal logarithm, the power, negation and reciprocal, all
// in single precision. The first three keep their last result and answer
// repeated pulls from it, each by its own rule.
#pragma once

#include "core/Inst.h"

// Sine .. hyperbolic tangent by primitive id (410 .. 418); a stored id 39 is
// the tangent and is saved as 412. Keeps its value for the id of the last
// trigger it handled and computes for any other pull.
class CInstFloatMaths : public CInst {
public:
    CInstFloatMaths(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInputLinksChanged(int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    float GetValue() const { return m_value; }

private:
    void Compute(uint32_t id);

    float m_value = 0.0f;
};

// Decimal logarithm: computed on a trigger, or when the input loses its last
// link; pulls answer the kept value.
class CInstFloatLog : public CInst {
public:
    CInstFloatLog(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    void OnInputLinksChanged(int pin) override;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Compute(uint32_t id);

    float m_value = 0.0f;
};

// Input 1 raised to the power of input 0. A pull recomputes only when it is
// new, is not the last trigger's and comes inside a trigger fan-out.
class CInstFloatPow : public CInst {
public:
    CInstFloatPow(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

private:
    void Compute(uint32_t id);

    int32_t m_lastPullId = -1;
    float m_value = 0.0f;
};

// Negation; either zero gives +0.
class CInstFloatInv : public CInst {
public:
    using CInst::CInst;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};

// Reciprocal; either zero gives the largest float instead of an infinity.
class CInstFloatInvert : public CInst {
public:
    using CInst::CInst;
    float R2L_GetFloat(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;
};
