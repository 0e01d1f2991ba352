// Locks with the class library's interface: a recursive mutex with timed
// waits, and a scoped lock that releases what it holds.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/win/Types.h"

#include <atomic>
#include <mutex>
#include <thread>

constexpr DWORD INFINITE = 0xFFFFFFFF;

class CSyncObject : public CObject {
public:
    // True when the object was acquired within timeout milliseconds.
    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CMutex : public CSyncObject {
public:
    // The name is accepted for compatibility; the mutex is local to the process.
    explicit CMutex(BOOL initiallyOwn = FALSE, LPCTSTR name = nullptr);
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;
    ~CMutex() override;

    BOOL Lock(DWORD timeout = INFINITE) override;
    // False when the calling thread does not hold the mutex.
    BOOL Unlock() override;
    bool IsHeldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    std::recursive_timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_depth = 0;
};

class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;
    ~CSingleLock();

    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return m_locked; }

private:
    CSyncObject* m_object;
    BOOL m_locked = FALSE;
};
