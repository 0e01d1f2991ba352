/*
 * Computes the magnitude or phase response of a biquad filter at a row of frequencies and keeps it
 * as an array of floats. Pulls and triggers arrive in CInstBiquadCurve, which uses the last
 * trigger and pull ids to decide whether the array is still good or the derived Compute must run.
 * Compute pulls every setting through PullSettings, makes room, and then adds one value per point.
 * The three free functions hold the mathematics and touch no component state.
 */
#include "components/values/InstBiquadCurves.h"

#include <cmath>
#include <new>
#include <optional>

#include "base/StreamLock.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

// The b coefficients come before the a coefficients here, whereas PullSettings pulls the a values
// first.
enum BiquadCurvesPin : int {
    kB0Pin = 0,
    kB1Pin = 1,
    kB2Pin = 2,
    kA0Pin = 3,
    kA1Pin = 4,
    kA2Pin = 5,
    kLowestPin = 6,
    kHighestPin = 7,
    kPointsPin = 8,
    kSampleRatePin = 9,
    // The magnitude curve has the decibel switch first.
    kFirstSwitchPin = 10,
};

// Before the first computation.
constexpr int32_t kNothingComputed = -2;
constexpr double kTwoPi = 6.283185307179586;

// The squared length of a0 + a1*z^-1 + a2*z^-2 on the unit circle, multiplied out so that no
// complex numbers are needed. It is 0 where a pole lies on the circle: a0 = 1, a1 = -1, a2 = 0 at
// omega 0 gives 1 + 1 - 2.
double Denominator(const BiquadCurveSettings& s, double cosine, double cosine2) {
    return s.a0 * s.a0 + s.a1 * s.a1 + s.a2 * s.a2 + 2.0 * (s.a0 * s.a1 + s.a1 * s.a2) * cosine +
           2.0 * s.a0 * s.a2 * cosine2;
}

// Room for the points before anything is built; a count that cannot be had
// leaves the array empty.
bool MakeRoom(std::vector<float>& array, int32_t points) {
    array.clear();
    // No points is a valid, empty curve and counts as success, so a trigger is still passed on.
    if (points <= 0)
        return true;
    // A count refused here never reaches reserve, which reports an oversized request with
    // std::length_error, not the bad_alloc caught below.
    if (!FitsStorage(points, sizeof(float)))
        return false;
    try {
        array.reserve(static_cast<size_t>(points));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

// Needs a nonzero point count, and frequencies above 0 for the logarithmic scale. From 20 to 20000
// with 3 points the logarithmic step is one decade, giving 20, 200 and 2000; from 0 to 100 with 4
// points the linear scale gives 0, 25, 50 and 75.
double BiquadPointFrequency(const BiquadCurveSettings& s, int32_t i) {
    if (s.logarithmic) {
        const double step = (std::log10(s.highest) - std::log10(s.lowest)) / s.points;
        return std::pow(10.0, std::log10(s.lowest) + i * step);
    }
    return s.lowest + i * ((s.highest - s.lowest) / s.points);
}

double BiquadSquaredMagnitude(const BiquadCurveSettings& s, double omega) {
    const double cosine = std::cos(omega);
    const double cosine2 = std::cos(2.0 * omega);
    const double numerator = s.b0 * s.b0 + s.b1 * s.b1 + s.b2 * s.b2 + 2.0 * (s.b0 * s.b1 + s.b1 * s.b2) * cosine +
                             2.0 * s.b0 * s.b2 * cosine2;
    // With b0 = b1 = 1, a0 = 1 and the rest 0, omega 0 gives 4 / 1, the square of a gain of 2.
    return numerator / Denominator(s, cosine, cosine2);
}

double BiquadPhase(const BiquadCurveSettings& s, double omega) {
    const double cosine = std::cos(omega);
    const double cosine2 = std::cos(2.0 * omega);
    // The real part of the numerator times the conjugate of the denominator polynomial, which has
    // the same angle as their quotient.
    const double real = s.b0 * s.a0 + s.b1 * s.a1 + s.b2 * s.a2 +
                        (s.b1 * s.a0 + s.b0 * s.a1 + s.b2 * s.a1 + s.b1 * s.a2) * cosine +
                        (s.b2 * s.a0 + s.b0 * s.a2) * cosine2;
    // The sin(2 * omega) term is written as 2 * sin * cos, so that sin(omega) can be factored out
    // of the whole sum.
    const double negatedImaginary =
        ((s.b1 * s.a0 - s.b0 * s.a1 + s.b2 * s.a1 - s.b1 * s.a2) + 2.0 * (s.b2 * s.a0 - s.b0 * s.a2) * cosine) *
        std::sin(omega);
    const double denominator = Denominator(s, cosine, cosine2);
    // With the real part as the first argument, the result is the usual phase plus a quarter turn,
    // wrapped into -π to π.
    return std::atan2(real / denominator, negatedImaginary / denominator);
}

// ---------------------------------------------------------------------------
// CInstBiquadCurve

CInstBiquadCurve::CInstBiquadCurve(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNothingComputed;
}

bool CInstBiquadCurve::TriggerOnLink(int) {
    return false;
}

// The first pull computes; later pulls answer the array they find unless a
// new pull id comes inside a trigger fan-out. A new id is recorded either way.
std::vector<float>* CInstBiquadCurve::R2L_GetFloatArray(uint32_t id, int) {
    if (m_lastTriggerId == kNothingComputed) {
        // Both ids are stored before Compute pulls the inputs, so a pull that comes back here with
        // the same id gets the array as it stands and does not compute again.
        m_lastTriggerId = static_cast<int32_t>(id);
        m_lastPullId = static_cast<int32_t>(id);
        Compute(id);
        return &m_array;
    }
    if (static_cast<int32_t>(id) == m_lastPullId)
        return &m_array;
    m_lastPullId = static_cast<int32_t>(id);
    if (IsNewTriggerId(id, m_lastTriggerId) && InTriggerFanOut())
        Compute(id);
    return &m_array;
}

void CInstBiquadCurve::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    // When the points could not be had, nothing is sent on, and the array stays empty.
    if (Compute(id))
        m_outputs[0]->SendTrigger(id);
}

BiquadCurveSettings CInstBiquadCurve::PullSettings(uint32_t id, bool withDecibels) {
    BiquadCurveSettings s;
    auto pull = [&](int pin) { return static_cast<double>(m_inputs[pin]->GetFloat(id)); };
    s.a0 = pull(kA0Pin);
    s.a1 = pull(kA1Pin);
    s.a2 = pull(kA2Pin);
    s.b0 = pull(kB0Pin);
    s.b1 = pull(kB1Pin);
    s.b2 = pull(kB2Pin);
    s.lowest = pull(kLowestPin);
    s.highest = pull(kHighestPin);
    s.sampleRate = pull(kSampleRatePin);
    s.points = m_inputs[kPointsPin]->GetInt(id);
    // The magnitude curve reads decibels at pin 10 and the logarithmic switch at pin 11; the phase
    // curve has no decibel switch and reads the logarithmic one at pin 10.
    int pin = kFirstSwitchPin;
    if (withDecibels)
        s.decibels = m_inputs[pin++]->GetBoolean(id);
    s.logarithmic = m_inputs[pin]->GetBoolean(id);
    return s;
}

// ---------------------------------------------------------------------------
// CInstBiquadFreq, CInstBiquadPhase

// Code that holds the stream lock never sees a half-built curve.
bool CInstBiquadFreq::Compute(uint32_t id) {
    // The settings are pulled before the lock is taken, so the components upstream do their work
    // outside it.
    const BiquadCurveSettings s = PullSettings(id, true);
    std::optional<StreamLockGuard> lock;
    if (GetSynth())
        lock.emplace();
    if (!MakeRoom(m_array, s.points))
        return false;
    for (int32_t i = 0; i < s.points; ++i) {
        // Turns hertz into radians per sample: 1000 Hz at a rate of 48000 gives about 0.131.
        const double omega = BiquadPointFrequency(s, i) * kTwoPi / s.sampleRate;
        const double power = BiquadSquaredMagnitude(s, omega);
        // The factor is 10 and not 20 because the value is already squared: 4 gives about 6.02 dB,
        // and 0 gives minus infinity.
        m_array.push_back(static_cast<float>(s.decibels ? 10.0 * std::log10(power) : power));
    }
    return true;
}

bool CInstBiquadPhase::Compute(uint32_t id) {
    const BiquadCurveSettings s = PullSettings(id, false);
    if (!MakeRoom(m_array, s.points))
        return false;
    for (int32_t i = 0; i < s.points; ++i) {
        const double omega = BiquadPointFrequency(s, i) * kTwoPi / s.sampleRate;
        m_array.push_back(static_cast<float>(BiquadPhase(s, omega)));
    }
    return true;
}
