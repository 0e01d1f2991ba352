/*
 * Single-value maths components, pulled from the right and triggered from the left. The
 * trigonometric, logarithm and power components cache their value: a new trigger recomputes it and
 * is then sent on, and the first pull computes if no trigger has. They differ in when a later pull
 * recomputes. Negation and reciprocal cache nothing and compute on each pull, so their triggers
 * are merely forwarded.
 */
#include "components/values/InstFloatMaths.h"

#include <math.h>

#include <cmath>
#include <limits>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

// m_lastTriggerId before the first computation.
constexpr int32_t kNeverComputed = -2;

// The constructor passes this id on as kTangentId, so FunctionOf needs a single tangent case.
constexpr short kRetiredTangentId = 39;
constexpr short kTangentId = 412;

float FunctionOf(int primitiveId, float x) {
    switch (primitiveId) {
        case 410:
            return ::sinf(x);
        case 411:
            return ::cosf(x);
        case 412:
            return ::tanf(x);
        case 413:
            // Outside -1 to 1 the arcsine is undefined and would give NaN. A NaN input fails both
            // comparisons and gives 0 as well.
            return x >= -1.0f && x <= 1.0f ? ::asinf(x) : 0.0f;
        case 414:
            return x >= -1.0f && x <= 1.0f ? ::acosf(x) : 0.0f;
        case 415:
            return ::atanf(x);
        case 416:
            return ::sinhf(x);
        case 417:
            return ::coshf(x);
        case 418:
            return ::tanhf(x);
        default:
            return 0.0f;
    }
}

float DecimalLog(float x) {
    // Tested first because NaN > 0 is false and would turn into 0. Zero and negative numbers do
    // give 0, and 100 gives 2.
    if (std::isnan(x)) return x;
    return x > 0.0f ? ::log10f(x) : 0.0f;
}

void SendOnFirstOutput(CInst& component, uint32_t id) {
    component.m_outputs[0]->SendTrigger(id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sine .. hyperbolic tangent.

CInstFloatMaths::CInstFloatMaths(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId == kRetiredTangentId ? kTangentId : primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverComputed;
}

void CInstFloatMaths::Compute(uint32_t id) {
    m_value = FunctionOf(GetPrimitiveId(), m_inputs[0]->GetFloat(id));
}

void CInstFloatMaths::OnInputLinksChanged(int) {
    // With the last link gone no trigger will come from that side, so the value is refreshed here.
    // Nothing is sent on.
    if (m_inputs[0]->GetLinkCount() == 0) Compute(NewTriggerId());
}

float CInstFloatMaths::R2L_GetFloat(uint32_t id, int) {
    if (m_lastTriggerId == kNeverComputed) {
        m_lastTriggerId = static_cast<int32_t>(id);
        Compute(id);
    } else if (static_cast<int32_t>(id) != m_lastTriggerId) {
        // A pull under another id recomputes but leaves m_lastTriggerId alone, so a trigger
        // arriving later with this id still counts as new.
        Compute(id);
    }
    return m_value;
}

void CInstFloatMaths::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId)) return;
    Compute(id);
    SendOnFirstOutput(*this, id);
}

// ---------------------------------------------------------------------------
// Decimal logarithm.

CInstFloatLog::CInstFloatLog(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverComputed;
}

void CInstFloatLog::Compute(uint32_t id) {
    m_value = DecimalLog(m_inputs[0]->GetFloat(id));
}

void CInstFloatLog::OnInputLinksChanged(int) {
    if (m_inputs[0]->GetLinkCount() == 0) Compute(NewTriggerId());
}

float CInstFloatLog::R2L_GetFloat(uint32_t id, int) {
    // Only the first pull computes; afterwards the value changes through a trigger or the removal
    // of the last link.
    if (m_lastTriggerId == kNeverComputed) {
        m_lastTriggerId = static_cast<int32_t>(id);
        Compute(id);
    }
    return m_value;
}

void CInstFloatLog::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId)) return;
    Compute(id);
    SendOnFirstOutput(*this, id);
}

// ---------------------------------------------------------------------------
// Power.

CInstFloatPow::CInstFloatPow(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    m_lastTriggerId = kNeverComputed;
}

void CInstFloatPow::Compute(uint32_t id) {
    // The exponent comes from input 0 and the base from input 1: inputs 3 and 2 give 8.
    const float exponent = m_inputs[0]->GetFloat(id);
    const float base = m_inputs[1]->GetFloat(id);
    m_value = ::powf(base, exponent);
}

float CInstFloatPow::R2L_GetFloat(uint32_t id, int) {
    const auto pullId = static_cast<int32_t>(id);
    if (m_lastTriggerId == kNeverComputed) {
        m_lastTriggerId = pullId;
        m_lastPullId = pullId;
        Compute(id);
    }
    // Repeated pulls under one id share one result.
    if (pullId == m_lastPullId) return m_value;
    m_lastPullId = pullId;
    // The trigger's own id needs no work, as L2R_TriggerId has already computed for it. Other new
    // ids recompute only during a trigger fan-out; outside one the cached value is returned.
    if (pullId != m_lastTriggerId && InTriggerFanOut()) Compute(id);
    return m_value;
}

void CInstFloatPow::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId)) return;
    Compute(id);
    SendOnFirstOutput(*this, id);
}

// ---------------------------------------------------------------------------
// Negation and reciprocal.

float CInstFloatInv::R2L_GetFloat(uint32_t id, int) {
    const float x = m_inputs[0]->GetFloat(id);
    // Plain negation would turn 0 into negative zero.
    return x == 0.0f ? 0.0f : -x;
}

void CInstFloatInv::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

float CInstFloatInvert::R2L_GetFloat(uint32_t id, int) {
    const float x = m_inputs[0]->GetFloat(id);
    // Zero gives the largest finite float instead of infinity. Negative zero compares equal to
    // zero, so it gives the same positive value.
    return x == 0.0f ? std::numeric_limits<float>::max() : 1.0f / x;
}

void CInstFloatInvert::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
