/*
 * Keeps one process-wide quit handler behind a mutex; both are function-local statics, so they
 * exist from their first use, even during static initialisation.
 */
#include "base/ApplicationQuit.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& HandlerLock() {
    static std::mutex lock;
    return lock;
}

std::function<void()>& Handler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void SetApplicationQuitHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> lock(HandlerLock());
    Handler() = std::move(handler);
}

bool RequestApplicationQuit() {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(HandlerLock());
        // Copied so that it runs unlocked and may itself replace the handler.
        handler = Handler();
    }
    if (!handler)
        return false;
    handler();
    return true;
}
