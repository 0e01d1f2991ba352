/*
 * Keeps a list of texts under a mutex; one function adds to it and the other empties it into
 * message boxes.
 */
#include "stream/StreamMessages.h"

#include <mutex>
#include <string>
#include <vector>

#include "platform/win/Diagnostics.h"

namespace {

std::mutex& MessageLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& Pending() {
    static std::vector<std::string> pending;
    return pending;
}

}  // namespace

void QueueStreamMessage(const CString& text) {
    std::lock_guard<std::mutex> lock(MessageLock());
    Pending().emplace_back(text.GetString());
}

void FlushStreamMessages() {
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> lock(MessageLock());
        // Taking the whole list out first means no box is shown while the lock is held.
        messages.swap(Pending());
    }
    for (const std::string& text : messages)
        ShowMessageBox(text.c_str(), "", MB_OK);
}
