#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "core/Inst.h"
#include "platform/mfc/String.h"

class CSyncInst;
class SyncEvent;

// Shared by a component and the events queued for it, so that events may
// outlive the component: the drain drops events whose owner is gone, and the
// last of the component and its events frees the handle.
class SyncOwnerHandle {
public:
    explicit SyncOwnerHandle(CSyncInst* owner);
    SyncOwnerHandle(const SyncOwnerHandle&) = delete;
    SyncOwnerHandle& operator=(const SyncOwnerHandle&) = delete;

    SyncOwnerHandle* AddRef();
    // Frees the handle when this release brought the count to zero.
    void Release();
    void Detach() { m_owner.store(nullptr); }
    CSyncInst* GetOwner() const { return m_owner.load(); }
    int32_t GetReferenceCount() const { return m_references.load(); }

    // Handles alive in the process, for leak checks.
    static int32_t LiveCount();

private:
    ~SyncOwnerHandle();

    std::atomic<CSyncInst*> m_owner;
    std::atomic<int32_t> m_references{1};
};

// The 80-byte record of the spatial sensor; poster and receiver agree on
// its layout.
using SyncSpatialRecord = std::array<uint8_t, 80>;

// A typed result a worker thread posts for its component; delivered on the
// GUI thread and deleted there.
class SyncEvent {
public:
    explicit SyncEvent(int32_t code) : m_code(code) {}
    virtual ~SyncEvent();
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    virtual const float* AsFloat() const { return nullptr; }
    virtual const intptr_t* AsInt() const { return nullptr; }
    virtual const bool* AsBool() const { return nullptr; }
    virtual const CString* AsString() const { return nullptr; }
    virtual const SyncSpatialRecord* AsSpatial() const { return nullptr; }

    int32_t GetCode() const { return m_code; }
    SyncOwnerHandle* GetOwnerHandle() const { return m_owner; }
    // Takes over one reference on the handle.
    void SetOwnerHandle(SyncOwnerHandle* handle) { m_owner = handle; }

private:
    SyncOwnerHandle* m_owner = nullptr;
    int32_t m_code;
};

class SyncEventBool : public SyncEvent {
public:
    SyncEventBool(bool value, int32_t code) : SyncEvent(code), m_value(value) {}
    const bool* AsBool() const override { return &m_value; }

private:
    bool m_value;
};

// Pointer wide, so that it can carry the address of a heap record.
class SyncEventInt : public SyncEvent {
public:
    SyncEventInt(intptr_t value, int32_t code) : SyncEvent(code), m_value(value) {}
    const intptr_t* AsInt() const override { return &m_value; }

private:
    intptr_t m_value;
};

class SyncEventFloat : public SyncEvent {
public:
    SyncEventFloat(float value, int32_t code) : SyncEvent(code), m_value(value) {}
    const float* AsFloat() const override { return &m_value; }

private:
    float m_value;
};

class SyncEventString : public SyncEvent {
public:
    SyncEventString(const CString& text, int32_t code) : SyncEvent(code), m_value(text) {}
    const CString* AsString() const override { return &m_value; }

private:
    CString m_value;
};

class SyncEventSpatial : public SyncEvent {
public:
    SyncEventSpatial(const void* record, int32_t code);
    const SyncSpatialRecord* AsSpatial() const override { return &m_value; }

private:
    SyncSpatialRecord m_value{};
};

// Base of components fed by worker threads.
class CSyncInst : public CInst {
public:
    CSyncInst(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y);
    ~CSyncInst() override;

    // Called on the GUI thread for each event posted for this component; the
    // handler must neither keep nor delete the event.
    virtual void OnSyncEvent(SyncEvent* event);

    // Any thread: the queue takes the event over. The caller keeps the
    // component alive while it posts.
    void PostSyncEvent(SyncEvent* event);

    SyncOwnerHandle* GetOwnerHandle() const { return m_ownerHandle; }

private:
    SyncOwnerHandle* m_ownerHandle;
};

// The one process-wide queue, drained on the GUI thread every 10 ms. Its
// timer starts with the first engine or the first post, never at load.
class SyncEventQueue {
public:
    static constexpr uint32_t kDrainPeriod = 10;

    static SyncEventQueue& Instance();

    void Append(SyncEvent* event);
    // Delivers every queued event, and those that handlers post meanwhile, in
    // the order of appending. Posters never wait for a handler.
    void Dispatch();
    void EnsureDrainTimer();
    size_t Size() const;

private:
    SyncEventQueue() = default;
    ~SyncEventQueue();
    void StartDrainTimer(uint64_t loopSerial);

    mutable std::mutex m_lock;
    std::deque<SyncEvent*> m_events;
    uint64_t m_timerLoop = 0;
    uintptr_t m_timerId = 0;
};

void DispatchSyncEvents();
