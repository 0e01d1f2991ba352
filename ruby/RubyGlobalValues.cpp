/*
 * Creates and releases Ruby values held in C++ variables, by posting events to the host and
 * waiting for them. The create event registers the variable's address with the collector, and the
 * free event removes it, so the variable must stay at the same address between the two.
 */
#include "ruby/RubyGlobalValues.h"

#include "ruby/RubyHost.h"
#include "ruby/RubyScriptClasses.h"

namespace {
}  // namespace

CTimedEventCreateGlobalValue::CTimedEventCreateGlobalValue(RubyValue* destination, int kind)
    : CTimedEventBase(nullptr, 0.0), m_destination(destination), m_kind(static_cast<int16_t>(kind)) {}

const char* CTimedEventCreateGlobalValue::GetName() const { return "CreateGlobalValue"; }

void CTimedEventCreateGlobalValue::Run() {
    // A null destination or a kind out of range returns before anything is registered.
    if (m_destination == nullptr || m_kind < kFloat || m_kind > kFrame) {
        return;
    }
    // Registered before the value goes in, so no collection finds it unrooted.
    *m_destination = kRubyNil;
    Ruby().rb_gc_register_address(m_destination);
    switch (m_kind) {
        case kFloat:
            *m_destination = Ruby().rb_float_new(0.0);
            break;
        case kArray:
            *m_destination = Ruby().rb_ary_new();
            break;
        default:
            *m_destination = NewRubyFrame(nullptr, 0);
            break;
    }
}

CTimedEventFreeGlobalValue::CTimedEventFreeGlobalValue(RubyValue* slot)
    : CTimedEventBase(nullptr, 0.0), m_slot(slot) {}

const char* CTimedEventFreeGlobalValue::GetName() const { return "FreeGlobalValue"; }

void CTimedEventFreeGlobalValue::Run() {
    // Once unregistered, the old value may be collected, so the slot is set to nil instead of
    // keeping a stale reference.
    if (m_slot != nullptr) {
        Ruby().rb_gc_unregister_address(m_slot);
        *m_slot = kRubyNil;
    }
}

bool PostCreateGlobalValue(RubyValue* slot, int kind) {
    return RubyHost::GetInstance().PostAndWait(new CTimedEventCreateGlobalValue(slot, kind));
}

bool PostFreeGlobalValue(RubyValue* slot) {
    return RubyHost::GetInstance().PostAndWait(new CTimedEventFreeGlobalValue(slot));
}
