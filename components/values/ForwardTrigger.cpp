/*
 * Both forms send through output 0 and do nothing without outputs; the once form first drops a
 * repeated id.
 */
#include "components/values/ForwardTrigger.h"

#include "core/ConnectorOut.h"
#include "core/Inst.h"

void ForwardTrigger(CInst& component, uint32_t id) {
    if (component.GetOutputCount() > 0)
        component.m_outputs[0]->SendTrigger(id);
}

void ForwardTriggerOnce(CInst& component, uint32_t id) {
    if (IsNewTriggerId(id, component.m_lastTriggerId))
        ForwardTrigger(component, id);
}
