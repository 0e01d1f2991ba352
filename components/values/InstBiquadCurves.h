// The magnitude and phase curves of a biquad filter given by its six
// coefficients, at points between two frequencies, for drawing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/Inst.h"

// The inputs of one computation, pulled in the order the curves read them.
struct BiquadCurveSettings {
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double a0 = 0.0, a1 = 0.0, a2 = 0.0;
    double lowest = 0.0;
    double highest = 0.0;
    double sampleRate = 0.0;
    int32_t points = 0;
    bool decibels = false;
    bool logarithmic = false;
};

// Both curves cache their array: a trigger recomputes it once per id, and a
// pull with a new id recomputes it only inside a trigger fan-out.
class CInstBiquadCurve : public CInst {
public:
    CInstBiquadCurve(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y);

    bool TriggerOnLink(int pin) override;
    std::vector<float>* R2L_GetFloatArray(uint32_t id, int pin) override;
    void L2R_TriggerId(uint32_t id, int pin) override;

    const std::vector<float>& GetArray() const { return m_array; }
    int32_t GetLastPullId() const { return m_lastPullId; }

protected:
    // Fills m_array; false when the points cannot be had (the array is then
    // left empty).
    virtual bool Compute(uint32_t id) = 0;
    BiquadCurveSettings PullSettings(uint32_t id, bool withDecibels);

    int32_t m_lastPullId = -1;
    std::vector<float> m_array;
};

// The squared magnitude response (or it in decibels); rebuilt under the
// global stream lock.
class CInstBiquadFreq : public CInstBiquadCurve {
public:
    using CInstBiquadCurve::CInstBiquadCurve;

protected:
    bool Compute(uint32_t id) override;
};

// atan2 of the real part and the negated imaginary part of the response: a
// flat response gives π/2.
class CInstBiquadPhase : public CInstBiquadCurve {
public:
    using CInstBiquadCurve::CInstBiquadCurve;

protected:
    bool Compute(uint32_t id) override;
};

// The frequency of point i of a curve; the last point lies one step below
// the highest frequency.
double BiquadPointFrequency(const BiquadCurveSettings& settings, int32_t i);
// The squared magnitude of the response at angular frequency omega.
double BiquadSquaredMagnitude(const BiquadCurveSettings& settings, double omega);
double BiquadPhase(const BiquadCurveSettings& settings, double omega);
