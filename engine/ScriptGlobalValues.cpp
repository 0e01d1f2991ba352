/*
 * Fills and clears a value slot on the calling thread; a process-wide counter can make creations
 * fail.
 */
#include "engine/ScriptGlobalValues.h"

#include <atomic>

namespace {

std::atomic<int> g_refusedCreations{0};

bool TakeRefusal() {
    int left = g_refusedCreations.load();
    while (left > 0) {
        // A failed exchange reloads left, so competing threads cannot take the count below 0.
        if (g_refusedCreations.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

}  // namespace

bool PostCreateGlobalValue(ScriptValue& slot, int kind) {
    // The kind is tested first, so an unsupported kind uses up no refusal.
    if (kind != kScriptFrameValueKind || TakeRefusal())
        return false;
    slot = ScriptValue::FromFrame(ScriptFrame());
    return true;
}

void RefuseGlobalValueCreations(int count) { g_refusedCreations.store(count > 0 ? count : 0); }

CTimedEventFreeGlobalValue::CTimedEventFreeGlobalValue(ScriptValue* slot) : CTimedEventBase(nullptr, 0.0), m_slot(slot) {}

const char* CTimedEventFreeGlobalValue::GetName() const { return "CTimedEventFreeGlobalValue"; }

void CTimedEventFreeGlobalValue::Run() {
    // Assigning an empty value destroys the held one. The slot is not owned and must still exist
    // when this runs.
    if (m_slot != nullptr)
        *m_slot = ScriptValue();
}
