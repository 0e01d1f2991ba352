// The two ways a value component passes a trigger on from its inputs.
#pragma once

#include <cstdint>

class CInst;

// Output 0 sends the incoming id, on every arrival and from every input.
void ForwardTrigger(CInst& component, uint32_t id);

// Output 0 sends the incoming id only the first time it arrives in a row, so
// a trigger that reaches the component by two paths, or comes back to it
// through a loop, leaves once. Keeps the id in m_lastTriggerId.
void ForwardTriggerOnce(CInst& component, uint32_t id);
