/*
 * Computes boolean gates on demand from inputs pulled with the caller's id. No result is stored,
 * and triggers go straight on without evaluating the gate.
 */
#include "components/values/InstBooleanLogic.h"

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"

// Input 1 is pulled only when input 0 leaves the answer open.
bool CInstBooleanAnd::R2L_GetBoolean(uint32_t id, int) {
    return m_inputs[0]->GetBoolean(id) && m_inputs[1]->GetBoolean(id);
}

void CInstBooleanAnd::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// Input 1 is left unpulled when input 0 is true.
bool CInstBooleanOr::R2L_GetBoolean(uint32_t id, int) {
    return m_inputs[0]->GetBoolean(id) || m_inputs[1]->GetBoolean(id);
}

void CInstBooleanOr::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

bool CInstBooleanXOr::R2L_GetBoolean(uint32_t id, int) {
    // Both values are always needed here, so both inputs are pulled, input 1 first.
    const bool second = m_inputs[1]->GetBoolean(id);
    const bool first = m_inputs[0]->GetBoolean(id);
    return first != second;
}

void CInstBooleanXOr::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

bool CInstBoolNot::R2L_GetBoolean(uint32_t id, int) {
    return !m_inputs[0]->GetBoolean(id);
}

void CInstBoolNot::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
