// A registry of listeners that one thread walks (the audio thread, once per
// block) while other threads add and remove entries. The walk and every
// change hold the engine's listener walk lock, which comes after the stream
// lock in the lock order; the listeners' calls made during a walk never take
// the stream lock. Once Remove returns, no walk calls that listener again: a
// walk in flight on another thread is waited out. A listener removed on the
// walking thread itself (from its own call or another listener's) is blanked
// without waiting, skipped for the rest of that walk and dropped after it.
// Entries added during a walk are called from the next one. A walk never
// allocates. HasEntries answers without the lock, so that a block skips the
// walk of an empty list; an entry added meanwhile is called from the next walk.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "base/LockOrder.h"

template <typename Listener>
class ListenerWalkList {
public:
    static constexpr size_t kReserved = 64;

    explicit ListenerWalkList(EngineMutex& walkLock) : m_walkLock(walkLock) { m_entries.reserve(kReserved); }
    ListenerWalkList(const ListenerWalkList&) = delete;
    ListenerWalkList& operator=(const ListenerWalkList&) = delete;

    // Appends unless present; false when it was.
    bool Add(Listener* listener) {
        CSingleLock lock(&m_walkLock, TRUE);
        if (std::find(m_entries.begin(), m_entries.end(), listener) != m_entries.end()) return false;
        m_entries.push_back(listener);
        m_count.store(m_entries.size(), std::memory_order_release);
        return true;
    }

    // Takes out the first equal entry, keeping the order of the rest.
    bool Remove(Listener* listener) {
        if (listener == nullptr) return false;
        CSingleLock lock(&m_walkLock, TRUE);
        auto found = std::find(m_entries.begin(), m_entries.end(), listener);
        if (found == m_entries.end()) return false;
        if (m_walkDepth > 0) {
            *found = nullptr;
            m_blanked = true;
        } else {
            m_entries.erase(found);
            m_count.store(m_entries.size(), std::memory_order_release);
        }
        return true;
    }

    template <typename Call>
    void ForEach(Call&& call) {
        CSingleLock lock(&m_walkLock, TRUE);
        ++m_walkDepth;
        const size_t end = m_entries.size();
        for (size_t i = 0; i < end; ++i) {
            if (Listener* listener = m_entries[i]) call(listener);
        }
        if (--m_walkDepth == 0 && m_blanked) {
            std::erase(m_entries, nullptr);
            m_blanked = false;
            m_count.store(m_entries.size(), std::memory_order_release);
        }
    }

    std::vector<Listener*> Entries() const {
        CSingleLock lock(&m_walkLock, TRUE);
        std::vector<Listener*> entries;
        for (Listener* listener : m_entries) {
            if (listener != nullptr) entries.push_back(listener);
        }
        return entries;
    }

    // Entries, blanked ones included until their walk ends.
    bool HasEntries() const { return m_count.load(std::memory_order_acquire) != 0; }

    size_t size() const { return Entries().size(); }
    bool empty() const { return size() == 0; }

private:
    EngineMutex& m_walkLock;
    std::vector<Listener*> m_entries;
    int m_walkDepth = 0;
    bool m_blanked = false;
    std::atomic<size_t> m_count{0};
};
