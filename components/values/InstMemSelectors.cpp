/*
 * Both components pull an array and an index and answer one entry of it, but at different times.
 * CInstMemGetAt looks up on a trigger, registers as a user of the block and answers later pulls
 * from the kept pointer, without asking its inputs. CInstMemArrayGetAt keeps nothing and asks both
 * inputs again on each pull. Both go through EntryAt, so no array, a negative index or one past
 * the end gives null.
 */
#include "components/values/InstMemSelectors.h"

#include <vector>

#include "components/values/ForwardTrigger.h"
#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"
#include "core/MemBlock.h"

namespace {

enum MemSelectorsPin : int {
    kArrayPin = 0,
    kMemSelectorsIndexPin = 1,
    kTriggerPin = 2,
};

MemBlock* EntryAt(const std::vector<MemBlock*>* array, int32_t index) {
    if (!array || index < 0 || static_cast<size_t>(index) >= array->size())
        return nullptr;
    return (*array)[static_cast<size_t>(index)];
}

}  // namespace

// ---------------------------------------------------------------------------
// CInstMemGetAt

CInstMemGetAt::~CInstMemGetAt() {
    Hold(nullptr);
}

void CInstMemGetAt::Unplug() {
    CInst::Unplug();
    Hold(nullptr);
}

MemBlock* CInstMemGetAt::R2L_GetMem(uint32_t, int) {
    return m_block;
}

void CInstMemGetAt::L2R_TriggerId(uint32_t, int pin) {
    // A trigger at the index pin is ignored: a changed index counts from the next array or plain
    // trigger.
    if (pin != kArrayPin && pin != kTriggerPin)
        return;
    const std::vector<MemBlock*>* array = m_inputs[kArrayPin]->R2L_GetMemArray(NewTriggerId());
    const int32_t index = m_inputs[kMemSelectorsIndexPin]->GetInt(NewTriggerId());
    Hold(EntryAt(array, index));
    m_outputs[0]->SendTrigger(NewTriggerId());
    m_outputs[1]->SendTrigger(NewTriggerId());
}

void CInstMemGetAt::OnMemBlockReleased(MemBlock& block) {
    if (&block == m_block)
        m_block = nullptr;
}

void CInstMemGetAt::Hold(MemBlock* block) {
    // The old block is left before the pointer is overwritten; null as the argument just lets go.
    if (m_block)
        m_block->RemoveUser(this);
    m_block = block;
    if (m_block)
        m_block->AddUser(this);
}

// ---------------------------------------------------------------------------
// CInstMemArrayGetAt

MemBlock* CInstMemArrayGetAt::R2L_GetMem(uint32_t id, int) {
    const std::vector<MemBlock*>* array = m_inputs[kArrayPin]->R2L_GetMemArray(id);
    const int32_t index = m_inputs[kMemSelectorsIndexPin]->GetInt(id);
    return EntryAt(array, index);
}

void CInstMemArrayGetAt::L2R_TriggerId(uint32_t id, int) {
    ForwardTrigger(*this, id);
}
