// Values that a component keeps registered with the script host for its
// lifetime. Until the script host runs, creation and release act on the
// slot at once; nothing goes to another thread.
#pragma once

#include "engine/ScriptValue.h"
#include "engine/TimedEvent.h"

constexpr int kScriptFrameValueKind = 2;

// Stores a new value of the kind in the slot (kind 2: a frame without
// samples). False, with the slot left as it was, for other kinds and when
// the host refuses.
bool PostCreateGlobalValue(ScriptValue& slot, int kind);

// Tests: the next `count` creations are refused (0 allows them again).
void RefuseGlobalValueCreations(int count);

// The work item that releases the value held in a slot.
class CTimedEventFreeGlobalValue : public CTimedEventBase {
public:
    explicit CTimedEventFreeGlobalValue(ScriptValue* slot);
    const char* GetName() const override;
    void Run() override;

private:
    ScriptValue* m_slot;
};
