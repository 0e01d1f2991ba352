// Ruby values that native components keep in their own slots for as long as
// they like: made on the Ruby thread and kept from the collector until the
// component releases the slot.
#pragma once

#include "engine/TimedEvent.h"
#include "platform/ruby/RubyLibrary.h"

class CTimedEventCreateGlobalValue : public CTimedEventBase {
public:
    static constexpr int kFloat = 0;
    static constexpr int kArray = 1;
    static constexpr int kFrame = 2;

    CTimedEventCreateGlobalValue(RubyValue* destination, int kind);
    const char* GetName() const override;
    // Kind 0: Float 0.0, 1: an empty Array, 2: a Frame without samples; the
    // slot then stays alive until freed. Other kinds leave the slot alone.
    void Run() override;

private:
    RubyValue* m_destination;
    int16_t m_kind;
};

class CTimedEventFreeGlobalValue : public CTimedEventBase {
public:
    explicit CTimedEventFreeGlobalValue(RubyValue* slot);
    const char* GetName() const override;
    void Run() override;

private:
    RubyValue* m_slot;
};

// Posts the creation and waits for it; false when it did not run.
bool PostCreateGlobalValue(RubyValue* slot, int kind);
// Posts the release and waits for it; false when it did not run (the slot
// then stays registered, never freed).
bool PostFreeGlobalValue(RubyValue* slot);
