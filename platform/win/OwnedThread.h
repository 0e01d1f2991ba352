#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A thread that its owner may start and stop from any thread. Join is
// idempotent: the thread is joined once, never from itself; a second caller
// waits until that join is done, so once any Join returns (off the thread)
// the body has ended. A Start that races a Join starts after it, or finds a
// thread still started and starts nothing.
class OwnedThread {
public:
    OwnedThread() = default;
    ~OwnedThread();
    OwnedThread(const OwnedThread&) = delete;
    OwnedThread& operator=(const OwnedThread&) = delete;

    // False when a thread is started and not yet joined. Throws
    // std::system_error when no thread can be made.
    bool Start(std::function<void()> body);
    // Waits for the thread to end. On the thread itself it returns at once:
    // a later Join from another thread, or the destructor, ends it.
    void Join();
    // Started and not yet joined (the body may have ended meanwhile).
    bool IsStarted() const;
    bool IsCurrent() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_joined;
    std::thread m_thread;
    std::thread::id m_id;
    bool m_joining = false;
};
