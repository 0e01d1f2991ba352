/*
 * Numbers events as they are made and sends an executed one to its pin or its component. MIDI
 * events get their memory through class-level new and delete, which draw equal blocks from one
 * shared pool and fall back to the heap. On release the address alone decides where the memory
 * goes, so no event has to remember its origin.
 */
#include "engine/TimedEvent.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/ConnectorOut.h"
#include "core/Inst.h"

namespace {

// Breaks ties between events due at the same time; events are made on
// several threads.
std::atomic<uint64_t> g_nextSequence{0};

// Fixed blocks for MIDI events; a block that does not fit, or an empty pool,
// falls back to the heap.
class MidiEventPool {
public:
    // The event size rounded up to a multiple of the strictest alignment, so that every block
    // starts aligned: 70 bytes at alignment 16 would give (70 + 15) / 16 * 16 = 80.
    static constexpr size_t kBlockSize = (sizeof(CTimedEventMIDI) + alignof(std::max_align_t) - 1) /
                                         alignof(std::max_align_t) * alignof(std::max_align_t);

    MidiEventPool() : m_storage(new std::max_align_t[kBlockSize * CTimedEventMIDI::kPoolSize / sizeof(std::max_align_t)]) {
        m_free.reserve(CTimedEventMIDI::kPoolSize);
        auto* bytes = reinterpret_cast<std::byte*>(m_storage.get());
        for (size_t i = CTimedEventMIDI::kPoolSize; i-- > 0;)
            m_free.push_back(bytes + i * kBlockSize);
    }

    void* Take(size_t size) {
        if (size <= kBlockSize) {
            std::lock_guard lock(m_lock);
            if (!m_free.empty()) {
                void* block = m_free.back();
                m_free.pop_back();
                return block;
            }
        }
        // The pool lock is already released here, so a slow heap allocation holds up no other
        // thread.
        return ::operator new(size);
    }

    void Give(void* block) {
        if (!Owns(block)) {
            ::operator delete(block);
            return;
        }
        std::lock_guard lock(m_lock);
        m_free.push_back(static_cast<std::byte*>(block));
    }

    // Needs no lock, since the storage neither moves nor changes size after construction.
    bool Owns(const void* block) const {
        const auto* begin = reinterpret_cast<const std::byte*>(m_storage.get());
        const auto* at = static_cast<const std::byte*>(block);
        return at >= begin && at < begin + kBlockSize * CTimedEventMIDI::kPoolSize;
    }

private:
    std::unique_ptr<std::max_align_t[]> m_storage;
    std::mutex m_lock;
    std::vector<std::byte*> m_free;
};

// Never destroyed: an event may still be deleted while statics go away.
MidiEventPool& Pool() {
    static MidiEventPool* pool = new MidiEventPool;
    return *pool;
}

}  // namespace

// Relaxed order is enough: the counter only has to hand out distinct, rising numbers and publishes
// no other data.
CTimedEventBase::CTimedEventBase(CInst* target, double time)
    : m_sequence(g_nextSequence.fetch_add(1, std::memory_order_relaxed)), m_target(target), m_time(time) {
}

int CTimedEventBase::GetKind() const {
    return kKindNone;
}

const char* CTimedEventBase::GetName() const {
    return "None";
}

CInst* CTimedEventBase::GetTarget() const {
    return m_target;
}

void CTimedEventBase::OnBeforeExecute() {}

void CTimedEventBase::OnAfterExecute() {}

void CTimedEventBase::Execute() {
    if (m_targetPin) {
        m_targetPin->ExecuteTimedEvent(this);
        return;
    }
    // With neither pin nor component set, the event does nothing.
    if (m_target)
        m_target->T_Event(this, m_code);
}

void CTimedEventBase::Run() {}

CTimedEventMIDI::CTimedEventMIDI(CInst* target) : CTimedEventBase(target, 0.0) {
    m_message.port = -1;
}

int CTimedEventMIDI::GetKind() const {
    return kKindMidi;
}

const char* CTimedEventMIDI::GetName() const {
    return "MIDI";
}

void* CTimedEventMIDI::operator new(size_t size) {
    return Pool().Take(size);
}

// Also reached when the event is deleted through a base pointer, because the base destructor is
// virtual.
void CTimedEventMIDI::operator delete(void* block, size_t) {
    Pool().Give(block);
}

void CTimedEventMIDI::ReservePool() {
    Pool();
}

bool CTimedEventMIDI::IsFromPool(const void* block) {
    return Pool().Owns(block);
}
