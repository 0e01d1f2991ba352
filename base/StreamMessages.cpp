#include "base/StreamMessages.h"

#include <mutex>
#include <string>
#include <vector>

#include "base/MessageBoxes.h"
#include "platform/win/RunLoop.h"

namespace {

std::mutex& MessageLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& Pending() {
    static std::vector<std::string> pending;
    return pending;
}

void ShowNow(const std::string& text) {
    AfxMessageBox(CString(text.c_str()), MB_OK);
}

// As the application's other boxes: drawn where there is a window system.
// Off the GUI thread, or under a lock a box may not wait under, the box is
// posted to the GUI thread: the audio thread and workers never wait for a user.
void ShowStreamMessage(const std::string& text) {
    RunLoop* loop = FindGuiRunLoop();
    const bool here = loop == nullptr || (loop->IsGuiThread() && MayShowModalHere());
    if (!here && loop->Post([text] { ShowNow(text); }))
        return;
    ShowNow(text);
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
        messages.swap(Pending());
    }
    for (const std::string& text : messages)
        ShowStreamMessage(text);
}
