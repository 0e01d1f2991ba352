#include "platform/mfc/Sync.h"

#include <chrono>

#if defined(__SANITIZE_THREAD__)
#define TESSARK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARK_THREAD_SANITIZER 1
#endif
#endif

namespace {

#if defined(TESSARK_THREAD_SANITIZER)
// The thread sanitizer of our toolchain does not see timed mutex waits
// (pthread_mutex_clocklock) and would report every later unlock. Under it,
// a timed wait polls instead; the outcome is the same.
bool TryLockFor(std::recursive_timed_mutex& mutex, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
#else
bool TryLockFor(std::recursive_timed_mutex& mutex, std::chrono::milliseconds timeout) {
    return mutex.try_lock_for(timeout);
}
#endif

}  // namespace

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR) {
    if (initiallyOwn)
        Lock();
}

CMutex::~CMutex() {
    // A mutex destroyed while held by its own thread is released first.
    if (m_owner.load() == std::this_thread::get_id()) {
        while (m_depth > 0)
            Unlock();
    }
}

BOOL CMutex::Lock(DWORD timeout) {
    if (timeout == INFINITE)
        m_mutex.lock();
    else if (timeout == 0 ? !m_mutex.try_lock() : !TryLockFor(m_mutex, std::chrono::milliseconds(timeout)))
        return FALSE;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return TRUE;
}

BOOL CMutex::Unlock() {
    if (m_owner.load() != std::this_thread::get_id() || m_depth == 0)
        return FALSE;
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object) {
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    if (!m_object || m_locked)
        return m_locked;
    m_locked = m_object->Lock(timeout);
    return m_locked;
}

BOOL CSingleLock::Unlock() {
    if (!m_object || !m_locked)
        return TRUE;
    m_locked = !m_object->Unlock();
    return !m_locked;
}
