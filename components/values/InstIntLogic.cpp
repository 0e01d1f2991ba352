/*
 * Pulls the operands under the caller's id and combines their 32 bits, keeping no result; triggers
 * are handed on without looking at the values.
 */
#include "components/values/InstIntLogic.h"

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "platform/crt/Arithmetic.h"

// Works bit by bit and is no truth test: 6 and 3 give 2, but 4 and 3 give 0.
int32_t CInstIntAnd::R2L_GetInt(uint32_t id, int) {
    return m_inputs[0]->GetInt(id) & m_inputs[1]->GetInt(id);
}

void CInstIntAnd::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

int32_t CInstIntOr::R2L_GetInt(uint32_t id, int) {
    return m_inputs[0]->GetInt(id) | m_inputs[1]->GetInt(id);
}

void CInstIntOr::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// Equal bits cancel: 6 and 3 give 5.
int32_t CInstIntXOr::R2L_GetInt(uint32_t id, int) {
    return m_inputs[0]->GetInt(id) ^ m_inputs[1]->GetInt(id);
}

void CInstIntXOr::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

// The complement of x is -x - 1, so 0 gives -1.
int32_t CInstIntNot::R2L_GetInt(uint32_t id, int) {
    return ~m_inputs[0]->GetInt(id);
}

void CInstIntNot::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}

int32_t CInstIntInv::R2L_GetInt(uint32_t id, int) {
    return WrappingNeg(m_inputs[0]->GetInt(id));
}

void CInstIntInv::L2R_TriggerId(uint32_t id, int) {
    ForwardTriggerOnce(*this, id);
}
