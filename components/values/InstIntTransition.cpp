/*
 * Remembers the value seen at the last trigger and fires when the step from it to the present
 * value matches the wanted pair.
 */
#include "components/values/InstIntTransition.h"

#include "core/ConnectorIn.h"
#include "core/ConnectorOut.h"

namespace {

enum IntTransitionPin : int {
    kIntTransitionValuePin = 0,
    kFromPin = 1,
    kToPin = 2,
};

}  // namespace

CInstIntTransition::CInstIntTransition(short primitiveId, CSynth* synth, CInstCustom* parent, short x, short y)
    : CInst(primitiveId, synth, parent, x, y) {
    QueueInitAfterLoad();
}

void CInstIntTransition::OnInit() {
    // The first trigger is compared with this value, not with the initial -1.
    m_last = m_inputs[kIntTransitionValuePin]->GetInt(NewTriggerId());
}

void CInstIntTransition::L2R_TriggerId(uint32_t id, int pin) {
    if (pin != kIntTransitionValuePin)
        return;
    const int32_t from = m_inputs[kFromPin]->GetInt(NewTriggerId());
    const int32_t to = m_inputs[kToPin]->GetInt(NewTriggerId());
    const int32_t now = m_inputs[kIntTransitionValuePin]->GetInt(NewTriggerId());
    if (m_last == from && now == to)
        m_outputs[0]->SendTrigger(id);
    // Updated without a match too: from 0 to 1, the values 0, 1, 1 fire once.
    m_last = now;
}
