// What a component hands to callers on several threads. Each thread gets a
// value of its own, which stays as it left it until the same thread asks
// again: no caller reads memory another thread is rewriting or freeing, and
// no lock needs to be held while the value is made or read.
#pragma once

#include <memory>
#include <thread>
#include <vector>

template <typename T>
class PerThreadValues {
public:
    // The calling thread's value. Call under the owner's lock; the value
    // itself is the caller's alone afterwards. Values never move.
    T& ForThisThread() {
        const std::thread::id self = std::this_thread::get_id();
        for (Entry& entry : m_entries) {
            if (entry.thread == self)
                return *entry.value;
        }
        m_entries.push_back({self, std::make_unique<T>()});
        return *m_entries.back().value;
    }

private:
    struct Entry {
        std::thread::id thread;
        std::unique_ptr<T> value;
    };
    std::vector<Entry> m_entries;
};

template <typename T>
using PerThreadArrays = PerThreadValues<std::vector<T>>;
