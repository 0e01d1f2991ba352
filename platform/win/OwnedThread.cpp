/*
 * Runs one joinable thread, whose state changes under m_mutex, with m_joining and m_joined making
 * a Start or a second Join wait until a running join is over.
 */
#include "platform/win/OwnedThread.h"

OwnedThread::~OwnedThread() {
    Join();
    std::lock_guard lock(m_mutex);
    // Destroyed by its own body: the thread ends as it returns, and nobody is
    // left to join it.
    if (m_thread.joinable())
        m_thread.detach();
}

bool OwnedThread::Start(std::function<void()> body) {
    std::unique_lock lock(m_mutex);
    m_joined.wait(lock, [this] { return !m_joining; });
    if (m_thread.joinable())
        return false;
    m_thread = std::thread(std::move(body));
    // Set before the mutex is released, so a body that asks IsCurrent at once gets the right
    // answer.
    m_id = m_thread.get_id();
    return true;
}

void OwnedThread::Join() {
    std::unique_lock lock(m_mutex);
    if (m_id == std::this_thread::get_id())
        return;
    if (m_joining) {
        m_joined.wait(lock, [this] { return !m_joining; });
        return;
    }
    if (!m_thread.joinable())
        return;
    std::thread joining = std::move(m_thread);
    m_joining = true;
    // Unlocked while waiting, so that the body can still call IsCurrent, IsStarted or Join before
    // it ends.
    lock.unlock();
    joining.join();
    lock.lock();
    m_id = std::thread::id();
    m_joining = false;
    m_joined.notify_all();
}

bool OwnedThread::IsStarted() const {
    std::lock_guard lock(m_mutex);
    return m_thread.joinable() || m_joining;
}

bool OwnedThread::IsCurrent() const {
    std::lock_guard lock(m_mutex);
    return m_id != std::thread::id() && m_id == std::this_thread::get_id();
}
