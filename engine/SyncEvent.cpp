/*
 * Carries results from worker threads to their components on the GUI thread. PostSyncEvent ties an
 * event to its component through a counted handle and appends it to the one queue. A timer on the
 * GUI run loop then calls Dispatch, which hands the event to OnSyncEvent if the component still
 * exists, and deletes it either way. One mutex guards the event list, and it is released before
 * handlers run.
 */
#include "engine/SyncEvent.h"

#include <cstring>
#include <exception>
#include <utility>

#include "platform/win/RunLoop.h"

namespace {

std::atomic<int32_t> g_liveHandles{0};

}  // namespace

SyncOwnerHandle::SyncOwnerHandle(CSyncInst* owner) : m_owner(owner) { ++g_liveHandles; }

SyncOwnerHandle::~SyncOwnerHandle() { --g_liveHandles; }

int32_t SyncOwnerHandle::LiveCount() { return g_liveHandles.load(); }

SyncOwnerHandle* SyncOwnerHandle::AddRef() {
    m_references.fetch_add(1);
    return this;
}

void SyncOwnerHandle::Release() {
    // fetch_sub answers the count before the release. A component with two queued events makes 3;
    // its destruction leaves 2, and the second event deleted reads 1 here and frees the handle.
    if (m_references.fetch_sub(1) == 1) delete this;
}

SyncEvent::~SyncEvent() {
    if (m_owner != nullptr) m_owner->Release();
}

SyncEventSpatial::SyncEventSpatial(const void* record, int32_t code) : SyncEvent(code) {
    std::memcpy(m_value.data(), record, m_value.size());
}

CSyncInst::CSyncInst(int16_t typeId, CSynth* engine, CInstCustom* parent, int16_t x, int16_t y)
    : CInst(typeId, engine, parent, x, y), m_ownerHandle(new SyncOwnerHandle(this)) {}

CSyncInst::~CSyncInst() {
    // Cleared before the component's own reference goes, since queued events may keep the handle
    // alive and must then read a null owner.
    m_ownerHandle->Detach();
    m_ownerHandle->Release();
}

void CSyncInst::OnSyncEvent(SyncEvent*) {}

void CSyncInst::PostSyncEvent(SyncEvent* event) {
    // The reference comes before the append: once queued, the event may be delivered and deleted
    // at any moment.
    event->SetOwnerHandle(m_ownerHandle->AddRef());
    SyncEventQueue::Instance().Append(event);
}

SyncEventQueue& SyncEventQueue::Instance() {
    static SyncEventQueue queue;
    return queue;
}

SyncEventQueue::~SyncEventQueue() {
    // At unload: the timer goes first, then queued events are dropped.
    RunLoop* loop = FindGuiRunLoop();
    if (loop != nullptr && loop->Serial() == m_timerLoop) {
        try {
            loop->Invoke([&] { loop->KillTimer(m_timerId); });
        } catch (const std::exception&) {
            // The loop stopped already; its timers went with it.
        }
    }
    for (SyncEvent* event : m_events) delete event;
}

void SyncEventQueue::Append(SyncEvent* event) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event);
    }
    // Outside the lock, because EnsureDrainTimer takes the same non-recursive mutex.
    EnsureDrainTimer();
}

void SyncEventQueue::EnsureDrainTimer() {
    RunLoop& loop = GuiRunLoop();
    const uint64_t serial = loop.Serial();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_timerLoop == serial) return;
        // Claimed before the timer exists, so that of several threads posting at once only one
        // sets it. A loop with another serial gets its own timer.
        m_timerLoop = serial;
    }
    if (loop.IsGuiThread()) {
        StartDrainTimer(serial);
    } else {
        loop.Post([this, serial] { StartDrainTimer(serial); });
    }
}

void SyncEventQueue::StartDrainTimer(uint64_t loopSerial) {
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || loop->Serial() != loopSerial) return;
    const uintptr_t id = loop->SetTimer(0, kDrainPeriod, [](uintptr_t, uint32_t) { DispatchSyncEvents(); });
    std::lock_guard<std::mutex> lock(m_lock);
    m_timerId = id;
}

size_t SyncEventQueue::Size() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_events.size();
}

void SyncEventQueue::Dispatch() {
    for (;;) {
        std::deque<SyncEvent*> batch;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            batch.swap(m_events);
        }
        if (batch.empty()) return;
        // Events a handler posts land behind this batch and are delivered by the
        // next round of the same pass.
        try {
            while (!batch.empty()) {
                std::unique_ptr<SyncEvent> event(batch.front());
                batch.pop_front();
                SyncOwnerHandle* handle = event->GetOwnerHandle();
                CSyncInst* owner = handle != nullptr ? handle->GetOwner() : nullptr;
                if (owner != nullptr) owner->OnSyncEvent(event.get());
            }
        } catch (...) {
            // The event whose handler threw is freed by its unique_ptr; the rest of the batch is
            // dropped undelivered, while events posted meanwhile stay in m_events.
            for (SyncEvent* event : batch) delete event;
            throw;
        }
    }
}

void DispatchSyncEvents() { SyncEventQueue::Instance().Dispatch(); }
