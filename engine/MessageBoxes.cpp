#include "engine/MessageBoxes.h"

#include <stdexcept>

#include "engine/Folders.h"
#include "engine/LockOrder.h"
#include "engine/StreamLock.h"
#include "platform/win/RunLoop.h"

bool MayShowModalHere() {
    return !HoldsStreamLock() && !HoldsLockOfRank(LockRank::Stream) && !HoldsLockOfRank(LockRank::Change) &&
           !HoldsLockOfRank(LockRank::Gui);
}

int ShowAppMessageBox(const CString& text, const CString& caption, unsigned flags) {
    const char* body = text.GetString();
    const char* title = caption.GetString();
    // A box waits for the user: with a lock held that the GUI thread or the
    // audio path may be waiting for, the process would hang behind it.
    if (!MayShowModalHere())
        return LogUnshownMessageBox(body, title, flags);
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || loop->IsGuiThread())
        return ShowMessageBox(body, title, flags);
    try {
        return loop->Invoke([&] { return ShowMessageBox(body, title, flags); });
    } catch (const std::runtime_error&) {
        return LogUnshownMessageBox(body, title, flags);
    }
}

int AfxMessageBox(const CString& text, unsigned flags) { return ShowAppMessageBox(text, GetProductName(), flags); }
