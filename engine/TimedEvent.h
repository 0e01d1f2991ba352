// Timed events: work items with a due time, ordered by time and then by the
// order of their construction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/MidiMessage.h"

class CConnectorOut;
class CInst;

class CTimedEventBase {
public:
    static constexpr int kKindNone = 0;
    static constexpr int kKindMidi = 6;
    static constexpr int kKindScriptValue = 21;

    CTimedEventBase(CInst* target, double time);
    virtual ~CTimedEventBase() = default;
    CTimedEventBase(const CTimedEventBase&) = delete;
    CTimedEventBase& operator=(const CTimedEventBase&) = delete;

    virtual int GetKind() const;
    virtual const char* GetName() const;
    virtual CInst* GetTarget() const;
    virtual void OnBeforeExecute();
    virtual void OnAfterExecute();
    // Through the target pin when one is set, else to the target component.
    virtual void Execute();
    virtual void Run();

    // From one process-wide counter: never wraps, never repeats.
    uint64_t m_sequence = 0;
    CInst* m_target = nullptr;
    double m_time = 0.0;
    CConnectorOut* m_targetPin = nullptr;
    int32_t m_code = 0;
    uint8_t m_disposeOnScriptThread = 0;
};

// Host MIDI is queued on the audio thread, so these come from a preallocated
// pool instead of the heap.
class CTimedEventMIDI : public CTimedEventBase {
public:
    static constexpr size_t kPoolSize = 4096;

    explicit CTimedEventMIDI(CInst* target);

    int GetKind() const override;
    const char* GetName() const override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
    // Builds the pool ahead of the first event (the engine does so).
    static void ReservePool();
    static bool IsFromPool(const void* block);

    MidiMessage m_message;
};
