/*
 * Counts up, down or back and forth between two limits, and reports count changes and reached
 * limits on separate outputs. Triggers enter at L2R_TriggerId, which steps, resets or takes a
 * changed setting by pin. Limits, mode and reset value are kept in members, so steps and pulls do
 * not read the inputs again. Older records lack those settings, and OnInit then fills them from
 * the inputs.
 */
#include "components/values/InstCounterUpDown.h"

#include <algorithm>
#include <cstdint>

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "platform/mfc/Archive.h"

namespace {

constexpr short kLimitsVersion = 102;

enum CounterUpDownPin : int {
    kStepPin = 0,
    kCounterUpDownResetPin = 1,
    kMaxPin = 2,
    kMinPin = 3,
    kModePin = 4,
    kResetValuePin = 5,
};

enum CounterUpDownOutput : int {
    kCountOutput = 0,
    kMaxReachedOutput = 1,
    kMinReachedOutput = 2,
};

enum Mode : int32_t {
    kUp = 0,
    kDown = 1,
    kUpAndDown = 2,
};

// The maximum while input 2 has no link.
constexpr int32_t kUnlinkedMax = 2147483646;

// When the limits cross, the step's clamp lets the minimum win and the
// settings' clamp the maximum.
int32_t ClampMinimumWins(int32_t value, int32_t min, int32_t max) {
    // With minimum 10 and maximum 5, a value of 7 becomes 5 and then 10.
    return std::max(std::min(value, max), min);
}

int32_t ClampMaximumWins(int32_t value, int32_t min, int32_t max) {
    // With the same crossed limits, 7 becomes 10 and then 5.
    return std::min(max, std::max(value, min));
}

}  // namespace

CInstCounterUpDown::CInstCounterUpDown(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstCounterUpDown::LoadBinData(CArchive& ar, short version) {
    ArchiveReadInt32(ar, m_count);
    ArchiveReadBool(ar, m_goingUp);
    if (version < kLimitsVersion) {
        // The settings this record lacks keep their present values until OnInit pulls them.
        m_readInputsAtInit = true;
        return;
    }
    ArchiveReadInt32(ar, m_max);
    ArchiveReadInt32(ar, m_min);
    ArchiveReadInt32(ar, m_mode);
    ArchiveReadInt32(ar, m_resetValue);
}

void CInstCounterUpDown::SaveBinData(CArchive& ar) {
    // The order must match LoadBinData, since the values are stored without names.
    ArchiveWriteInt32(ar, m_count);
    ArchiveWriteBool(ar, m_goingUp);
    ArchiveWriteInt32(ar, m_max);
    ArchiveWriteInt32(ar, m_min);
    ArchiveWriteInt32(ar, m_mode);
    ArchiveWriteInt32(ar, m_resetValue);
}

void CInstCounterUpDown::OnInit() {
    if (!m_readInputsAtInit)
        return;
    // The limits come first because the reset value is clamped to them.
    m_max = Pull(kMaxPin);
    m_min = Pull(kMinPin);
    m_mode = Pull(kModePin);
    m_resetValue = ClampMaximumWins(Pull(kResetValuePin), m_min, m_max);
}

void CInstCounterUpDown::OnInputLinksChanged(int pin) {
    // A changed link on a setting pin takes the same path as a trigger there, so removing a link
    // also brings in the unlinked value.
    if (pin >= kMaxPin && pin <= kResetValuePin)
        L2R_TriggerId(NewTriggerId(), pin);
}

bool CInstCounterUpDown::TriggerOnLink(int) {
    return false;
}

int32_t CInstCounterUpDown::R2L_GetInt(uint32_t, int) {
    return m_count;
}

void CInstCounterUpDown::L2R_TriggerId(uint32_t id, int pin) {
    const uint32_t passOn = NextTriggerId(id);
    // Kept so that the count output fires only on a real change.
    const int32_t old = m_count;
    switch (pin) {
        case kStepPin:
            Step(old);
            break;
        case kCounterUpDownResetPin:
            ResetCount(old);
            break;
        case kMaxPin:
            m_max = m_inputs[kMaxPin]->GetLinkCount() > 0 ? Pull(kMaxPin) : kUnlinkedMax;
            // The reset value is read again before clamping, so wider limits bring back what
            // narrower ones cut: an input of 50 is held at 20 while the maximum is 20, and is 50
            // again once the maximum is 100.
            TakeResetValueInput();
            ClampCountAndResetValue();
            break;
        case kMinPin:
            m_min = Pull(kMinPin);
            TakeResetValueInput();
            ClampCountAndResetValue();
            break;
        case kModePin:
            m_mode = Pull(kModePin);
            // A new mode or reset value leaves the count alone, so these cases return without a
            // trigger.
            return;
        case kResetValuePin:
            TakeResetValueInput();
            m_resetValue = ClampMaximumWins(m_resetValue, m_min, m_max);
            return;
        default:
            return;
    }
    // Limit triggers have already gone out by now, during the step or reset.
    if (m_count != old)
        m_outputs[kCountOutput]->SendTrigger(passOn);
}

void CInstCounterUpDown::Step(int32_t old) {
    if (m_mode == kUp || (m_mode == kUpAndDown && m_goingUp))
        StepUp(old);
    else if (m_mode == kDown || m_mode == kUpAndDown)
        StepDown(old);
    // StepUp checks only the maximum and StepDown only the minimum; this applies both limits, also
    // when an unknown mode took no step.
    m_count = ClampMinimumWins(m_count, m_min, m_max);
}

// The step is taken in 64 bits: a count at the int32 limit stays there.
void CInstCounterUpDown::StepUp(int32_t old) {
    m_count = static_cast<int32_t>(std::min<int64_t>(int64_t{old} + 1, m_max));
    if (m_count != m_max)
        return;
    // The direction turns on arrival, so with limits 0 and 2 the count runs 0, 1, 2, 1, 0, 1.
    if (m_mode == kUpAndDown)
        m_goingUp = false;
    // A count already resting at the maximum does not report it again.
    if (old != m_max)
        SendLimit(kMaxReachedOutput);
}

void CInstCounterUpDown::StepDown(int32_t old) {
    m_count = static_cast<int32_t>(std::max<int64_t>(int64_t{old} - 1, m_min));
    if (m_count != m_min)
        return;
    // Turns even if the count was already at the minimum, so the next step goes up.
    if (m_mode == kUpAndDown)
        m_goingUp = true;
    if (old != m_min)
        SendLimit(kMinReachedOutput);
}

void CInstCounterUpDown::ResetCount(int32_t old) {
    m_count = m_resetValue;
    if (m_count != old) {
        // The minimum is tested first, so with equal limits only the minimum output fires.
        if (m_count == m_min)
            SendLimit(kMinReachedOutput);
        else if (m_count == m_max)
            SendLimit(kMaxReachedOutput);
    }
    // Counting restarts upward even when the reset did not change the count.
    if (m_mode == kUpAndDown)
        m_goingUp = true;
}

void CInstCounterUpDown::TakeResetValueInput() {
    // Without a link the reset value follows the minimum, so m_min must be up to date before this
    // call.
    m_resetValue = m_inputs[kResetValuePin]->GetLinkCount() > 0 ? Pull(kResetValuePin) : m_min;
}

void CInstCounterUpDown::ClampCountAndResetValue() {
    m_count = ClampMaximumWins(m_count, m_min, m_max);
    m_resetValue = ClampMaximumWins(m_resetValue, m_min, m_max);
}

int32_t CInstCounterUpDown::Pull(int pin) {
    return m_inputs[pin]->GetInt(NewTriggerId());
}

void CInstCounterUpDown::SendLimit(int pin) {
    // Each limit trigger has its own id, so a receiver that passes an id on only once can still
    // react to both the limit and the count.
    m_outputs[pin]->SendTrigger(NewTriggerId());
}
