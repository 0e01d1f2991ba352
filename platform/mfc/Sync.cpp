#include "platform/mfc/Sync.h"

#include <chrono>

CMutex::CMutex(BOOL initiallyOwn, LPCTSTR)
{
    if (initiallyOwn)
        Lock();
}

CMutex::~CMutex()
{
    // A mutex destroyed while held by its own thread is released first.
    if (m_owner.load() == std::this_thread::get_id()) {
        while (m_depth > 0)
            Unlock();
    }
}

BOOL CMutex::Lock(DWORD timeout)
{
    if (timeout == INFINITE)
        m_mutex.lock();
    else if (!m_mutex.try_lock_for(std::chrono::milliseconds(timeout)))
        return FALSE;
    m_owner.store(std::this_thread::get_id());
    ++m_depth;
    return TRUE;
}

BOOL CMutex::Unlock()
{
    if (m_owner.load() != std::this_thread::get_id() || m_depth == 0)
        return FALSE;
    if (--m_depth == 0)
        m_owner.store(std::thread::id());
    m_mutex.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : m_object(object)
{
    if (initialLock)
        Lock();
}

CSingleLock::~CSingleLock()
{
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout)
{
    if (!m_object || m_locked)
        return m_locked;
    m_locked = m_object->Lock(timeout);
    return m_locked;
}

BOOL CSingleLock::Unlock()
{
    if (!m_object || !m_locked)
        return TRUE;
    m_locked = !m_object->Unlock();
    return !m_locked;
}
