#include "base/MessageBoxes.h"

#include <stdexcept>
#include <string_view>

#include "base/Folders.h"
#include "base/LockOrder.h"
#include "base/StreamLock.h"
#include "platform/win/MessageBoxWindow.h"
#include "platform/win/RunLoop.h"
#include "platform/win/WindowBackend.h"

bool MayShowModalHere() {
    return !HoldsStreamLock() && !HoldsLockOfRank(LockRank::Stream) && !HoldsLockOfRank(LockRank::Change) &&
           !HoldsLockOfRank(LockRank::Gui);
}

namespace {

// With a window system the box is drawn and waits for the user; headless it
// is logged and answered from the script.
int ShowBoxOnGuiThread(const char* body, const char* title, unsigned flags) {
    WindowBackend& backend = DefaultWindowBackend();
    if (std::string_view(backend.Name()) == "x11")
        return RunMessageBoxWindow(backend, body, title, flags);
    return ShowMessageBox(body, title, flags);
}

}  // namespace

int ShowAppMessageBox(const CString& text, const CString& caption, unsigned flags) {
    const char* body = text.GetString();
    const char* title = caption.GetString();
    // A box waits for the user: with a lock held that the GUI thread or the
    // audio path may be waiting for, the process would hang behind it.
    if (!MayShowModalHere())
        return LogUnshownMessageBox(body, title, flags);
    RunLoop* loop = FindGuiRunLoop();
    if (loop == nullptr || loop->IsGuiThread())
        return ShowBoxOnGuiThread(body, title, flags);
    try {
        return loop->Invoke([&] { return ShowBoxOnGuiThread(body, title, flags); });
    } catch (const std::runtime_error&) {
        return LogUnshownMessageBox(body, title, flags);
    }
}

int AfxMessageBox(const CString& text, unsigned flags) { return ShowAppMessageBox(text, GetProductName(), flags); }
