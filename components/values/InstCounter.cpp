/*
 * Keeps a count that triggers raise or reset and that pulls read without changing it. The count is
 * stored with the component, so it survives saving and loading.
 */
#include "components/values/InstCounter.h"

#include "core/ConnectorOut.h"
#include "platform/crt/Arithmetic.h"
#include "platform/mfc/Archive.h"

namespace {

// Older records hold no count, and reading one would take bytes that belong to whatever follows.
constexpr short kCountVersion = 75;
constexpr int kCountPin = 0;
constexpr int kResetPin = 1;

}  // namespace

void CInstCounter::LoadBinData(CArchive& ar, short version) {
    if (version >= kCountVersion)
        ArchiveReadInt32(ar, m_count);
}

void CInstCounter::SaveBinData(CArchive& ar) {
    ArchiveWriteInt32(ar, m_count);
}

bool CInstCounter::TriggerOnLink(int) {
    return false;
}

int32_t CInstCounter::R2L_GetInt(uint32_t, int) {
    return m_count;
}

void CInstCounter::L2R_TriggerId(uint32_t id, int pin) {
    const uint32_t passOn = NextTriggerId(id);
    if (pin == kCountPin) {
        // Past 2147483647 the sum turns negative and the count starts again.
        m_count = WrappingAdd(m_count, 1);
        if (m_count < 0)
            m_count = 0;
    } else if (pin == kResetPin)
        m_count = 0;
    // Sent after the update, so a receiver that pulls at once reads the new count. It goes out
    // even when a reset finds the count already at 0.
    m_outputs[0]->SendTrigger(passOn);
}
