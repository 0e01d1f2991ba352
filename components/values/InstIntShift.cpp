/*
 * Pulls a count and a value under one id and passes them to the shift helpers, keeping no result
 * between pulls.
 */
#include "components/values/InstIntShift.h"

#include "components/values/ForwardTrigger.h"
#include "components/values/TextCodes.h"
#include "core/ConnectorIn.h"

// The count (input 1) is pulled before the value (input 0).
int32_t CInstIntShiftLeft::R2L_GetInt(uint32_t id, int) {
    const int32_t count = m_inputs[1]->GetInt(id);
    // A count of 33 acts as 1, so the value 1 becomes 2.
    return ShiftLeft(m_inputs[0]->GetInt(id), count);
}

void CInstIntShiftLeft::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

int32_t CInstIntShiftRight::R2L_GetInt(uint32_t id, int) {
    const int32_t count = m_inputs[1]->GetInt(id);
    // The sign survives: -8 shifted by 1 gives -4.
    return ShiftRight(m_inputs[0]->GetInt(id), count);
}

void CInstIntShiftRight::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
