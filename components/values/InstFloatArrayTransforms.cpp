/*
 * Each component pulls the array at input 0, computes from it and keeps the outcome in members,
 * which the R2L getters return. A trigger normally recomputes first and fires the outputs
 * afterwards, so receivers pull a finished result. Resampling and sectioning also compute at init,
 * normalising does so only when its record held no result, and shifting computes on the first pull
 * if no trigger came before. Array results are handed out as pointers to the member vector, whose
 * address stays the same while its contents are swapped.
 */
#include "components/values/InstFloatArrayTransforms.h"

#include <algorithm>
#include <span>

#include "components/values/FloatArrayMath.h"
#include "components/values/FloatLists.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Archive.h"

namespace {

// The first record version that holds the normalised list itself.
constexpr short kStoredResultVersion = 102;

enum FloatArrayTransformsOutput : int {
    kFirstOutput = 0,
    kSecondOutput = 1,
};

namespace resample {
enum FloatArrayTransformsPin : int {
    kArrayPin = 0,
    kLengthPin = 1,
    kModePin = 2,
    kWrapPin = 3,
};
}  // namespace resample

namespace section {
enum FloatArrayTransformsPin : int {
    kArrayPin = 0,
    kCountPin = 1,
    kStartPin = 2,
};
}  // namespace section

namespace shift {
enum FloatArrayTransformsPin : int {
    kArrayPin = 0,
    kShiftPin = 1,
    kTriggerPin = 2,
};
// The trigger id before the first computation.
constexpr int32_t kNothingComputed = -2;
}  // namespace shift

// Turns a missing array into an empty one, so the computations that use it need no null check.
std::span<const float> Elements(const std::vector<float>* array) {
    return array ? std::span<const float>(*array) : std::span<const float>();
}

// Computes into a fresh list and swaps it in: the input may be the result
// itself (a link from the component's own output).
template <typename Fill>
void Replace(std::vector<float>& result, Fill fill) {
    // The old elements stay alive and unchanged while fill reads them. Should fill throw, the swap
    // is not reached and the previous result stands.
    std::vector<float> fresh;
    fill(fresh);
    result.swap(fresh);
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstFloatArrayDecibel

std::vector<float>* CInstFloatArrayDecibel::R2L_GetFloatArray(uint32_t, int) {
    return &m_result;
}

// The pull hands out whatever the last trigger computed, so the result is empty until the first
// one.
void CInstFloatArrayDecibel::L2R_TriggerId(uint32_t, int) {
    const std::vector<float>* input = m_inputs[0]->GetFloatArray(NewTriggerId());
    Replace(m_result, [&](std::vector<float>& fresh) { ToDecibels(Elements(input), fresh); });
    m_outputs[0]->SendTrigger(NewTriggerId());
}

// ---------------------------------------------------------------------------
// CInstFloatArrayMax, CInstFloatArrayMin

int32_t CInstFloatArrayExtreme::R2L_GetInt(uint32_t, int pin) {
    if (pin == kFirstOutput)
        return m_index;
    // The integer view of the value goes through FloatToInt32, while the position is returned as
    // it is.
    return pin == kSecondOutput ? FloatToInt32(m_value) : 0;
}

float CInstFloatArrayExtreme::R2L_GetFloat(uint32_t, int pin) {
    if (pin == kFirstOutput)
        return static_cast<float>(m_index);
    return pin == kSecondOutput ? m_value : 0.0f;
}

void CInstFloatArrayExtreme::L2R_TriggerId(uint32_t id, int) {
    const std::span<const float> values = Elements(m_inputs[0]->GetFloatArray(id));
    const ArrayExtreme extreme = FindsLargest() ? FindLargest(values) : FindSmallest(values);
    // Both members are set before either output fires, so a receiver triggered by the first output
    // can already pull the matching value from the second.
    m_index = extreme.index;
    m_value = extreme.value;
    const uint32_t send = NextTriggerId(id);
    m_outputs[kFirstOutput]->SendTrigger(send);
    m_outputs[kSecondOutput]->SendTrigger(send);
}

// ---------------------------------------------------------------------------
// CInstFloatArrayNorm

CInstFloatArrayNorm::CInstFloatArrayNorm(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstFloatArrayNorm::LoadBinData(CArchive& ar, short version) {
    if (version < kStoredResultVersion) {
        // There is nothing to read in such a record. The work is left to OnInit because it has to
        // pull from the input, which a load cannot count on.
        m_recompute = true;
        return;
    }
    ReadFloatList(ar, m_result);
}

void CInstFloatArrayNorm::SaveBinData(CArchive& ar) {
    WriteFloatList(ar, m_result);
}

void CInstFloatArrayNorm::OnInit() {
    // A stored result is kept as loaded, without pulling the input. No trigger is sent from here.
    if (m_recompute)
        Compute(NewTriggerId());
}

std::vector<float>* CInstFloatArrayNorm::R2L_GetFloatArray(uint32_t, int) {
    return &m_result;
}

void CInstFloatArrayNorm::L2R_TriggerId(uint32_t id, int) {
    if (!IsNewTriggerId(id, m_lastTriggerId))
        return;
    Compute(id);
    const uint32_t send = NextTriggerId(id);
    // Remembers the id about to be sent, so if a feedback link brings it back, the check at the
    // top can turn it down. It must be set before the send.
    m_lastTriggerId = static_cast<int32_t>(send);
    m_outputs[0]->SendTrigger(send);
}

void CInstFloatArrayNorm::Compute(uint32_t id) {
    const std::vector<float>* input = m_inputs[0]->GetFloatArray(id);
    Replace(m_result, [&](std::vector<float>& fresh) { NormalisePeak(Elements(input), fresh); });
}

// ---------------------------------------------------------------------------
// CInstFloatArrayResample

CInstFloatArrayResample::CInstFloatArrayResample(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                                 short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstFloatArrayResample::OnInit() {
    Compute(NewTriggerId());
}

std::vector<float>* CInstFloatArrayResample::R2L_GetFloatArray(uint32_t, int) {
    return &m_result;
}

void CInstFloatArrayResample::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        // The array may have new contents behind the same pointer, so it is recomputed without a
        // comparison; the other inputs recompute only when their value differs from the one last
        // used.
        case resample::kArrayPin:
            break;
        case resample::kLengthPin:
            // The limited value is compared, not the raw one: with m_length at 0, an input of -5
            // is pulled as 0 and counts as unchanged.
            if (PullLength(id) == m_length)
                return;
            break;
        case resample::kModePin:
            if (PullMode(id) == m_mode)
                return;
            break;
        case resample::kWrapPin:
            if (m_inputs[resample::kWrapPin]->GetBoolean(id) == m_wrap)
                return;
            break;
        default:
            return;
    }
    Compute(id);
}

int32_t CInstFloatArrayResample::PullLength(uint32_t id) {
    return std::max(m_inputs[resample::kLengthPin]->GetInt(id), 0);
}

int32_t CInstFloatArrayResample::PullMode(uint32_t id) {
    // Values outside the three modes take the nearest one: -1 becomes 0 and 7 becomes 2.
    return std::clamp(m_inputs[resample::kModePin]->GetInt(id), 0, 2);
}

// A length that cannot be had leaves the result empty, as length 0 does.
void CInstFloatArrayResample::Compute(uint32_t id) {
    const std::vector<float>* input = m_inputs[resample::kArrayPin]->GetFloatArray(id);
    // All settings are pulled again whichever input triggered, so the members describe the
    // settings of this computation and later comparisons hold.
    m_length = PullLength(id);
    m_mode = PullMode(id);
    m_wrap = m_inputs[resample::kWrapPin]->GetBoolean(id);
    // No array or no length empties the result without telling the outputs.
    if (!input || m_length <= 0) {
        m_result.clear();
        return;
    }
    bool made = false;
    Replace(m_result, [&](std::vector<float>& fresh) {
        made = Resample(Elements(input), m_length, m_mode, m_wrap, fresh);
    });
    // Receivers are triggered only when Resample reports success.
    if (made)
        m_outputs[0]->SendTrigger(NextTriggerId(id));
}

// ---------------------------------------------------------------------------
// CInstFloatArraySection

CInstFloatArraySection::CInstFloatArraySection(short primitiveId, CSynth* synth, CInstCustom* parent, short x,
                                               short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstFloatArraySection::OnInit() {
    const uint32_t id = NewTriggerId();
    // The count is taken even if the start is then rejected. A negative start leaves m_start as it
    // was and computes nothing, so the result waits for a later trigger.
    TakeCount(m_inputs[section::kCountPin]->GetInt(id));
    const int32_t start = m_inputs[section::kStartPin]->GetInt(id);
    if (start < 0)
        return;
    m_start = start;
    Compute(id);
}

std::vector<float>* CInstFloatArraySection::R2L_GetFloatArray(uint32_t, int) {
    return &m_result;
}

void CInstFloatArraySection::L2R_TriggerId(uint32_t id, int pin) {
    switch (pin) {
        case section::kArrayPin:
            Compute(id);
            break;
        case section::kCountPin: {
            const int32_t count = m_inputs[section::kCountPin]->GetInt(id);
            if (count == m_count)
                return;
            TakeCount(count);
            Compute(id);
            break;
        }
        case section::kStartPin: {
            const int32_t start = m_inputs[section::kStartPin]->GetInt(id);
            // A negative start is ignored and the last good one stays, which keeps m_start at 0 or
            // above for the unsigned comparison in Compute.
            if (start == m_start || start < 0)
                return;
            m_start = start;
            Compute(id);
            break;
        }
        default:
            break;
    }
}

void CInstFloatArraySection::TakeCount(int32_t count) {
    // A section has at least one element: counts of 0 and -3 both become 1.
    m_count = count > 0 ? count : 1;
}

void CInstFloatArraySection::Compute(uint32_t id) {
    const std::vector<float>* input = m_inputs[section::kArrayPin]->GetFloatArray(id);
    // A start at or past the end gives an empty result and no trigger. With 10 elements, start 9
    // still passes and start 10 does not.
    if (!input || static_cast<size_t>(m_start) >= input->size()) {
        m_result.clear();
        return;
    }
    Replace(m_result, [&](std::vector<float>& fresh) { TakeSection(*input, m_start, m_count, fresh); });
    m_outputs[0]->SendTrigger(NextTriggerId(id));
}

// ---------------------------------------------------------------------------
// CInstFloatArrayShift

CInstFloatArrayShift::CInstFloatArrayShift(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    // Marks that no result exists yet, so the first pull knows it has to compute.
    m_lastTriggerId = shift::kNothingComputed;
}

// The first pull computes when no trigger has.
std::vector<float>* CInstFloatArrayShift::R2L_GetFloatArray(uint32_t id, int) {
    if (m_lastTriggerId == shift::kNothingComputed) {
        // Set before computing: if the input chain leads back here, the nested pull finds the mark
        // gone and returns the kept result instead of recursing. Later pulls do not recompute,
        // even with a new id.
        m_lastTriggerId = static_cast<int32_t>(id);
        Compute(id);
    }
    return &m_result;
}

void CInstFloatArrayShift::L2R_TriggerId(uint32_t id, int pin) {
    // A new array or shift alone changes nothing; both are picked up at the next trigger.
    if (pin != shift::kTriggerPin)
        return;
    Compute(id);
    const uint32_t send = NextTriggerId(id);
    // Besides recording the id, this replaces the mark for a missing result, so pulls answering
    // the trigger take the list just computed.
    m_lastTriggerId = static_cast<int32_t>(send);
    m_outputs[0]->SendTrigger(send);
}

void CInstFloatArrayShift::Compute(uint32_t id) {
    const std::vector<float>* input = m_inputs[shift::kArrayPin]->GetFloatArray(id);
    const int32_t places = m_inputs[shift::kShiftPin]->GetInt(id);
    Replace(m_result, [&](std::vector<float>& fresh) { Rotate(Elements(input), places, fresh); });
}
