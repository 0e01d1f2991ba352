/*
 * Hands a path to xdg-open as a detached child, or appends it to a mutex-guarded list while
 * dialogs answer from the script.
 */
#include "platform/win/ShellOpen.h"

#include <mutex>
#include <utility>

#include "platform/exec/ChildProcess.h"
#include "platform/win/CommonDialogs.h"

namespace {

std::mutex g_recordMutex;
std::vector<std::string> g_recorded;

}  // namespace

bool ShellOpen(const std::string& nativePath) {
    if (nativePath.empty() || nativePath[0] == '-')
        return false;
    if (DialogsAnswerFromScript()) {
        std::lock_guard lock(g_recordMutex);
        g_recorded.push_back(nativePath);
        return true;
    }
    ChildProcessRequest request;
    request.program = "xdg-open";
    request.arguments = {nativePath};
    request.searchPath = true;
    request.newSession = true;
    return StartDetached(request);
}

std::vector<std::string> TakeRecordedShellOpens() {
    std::lock_guard lock(g_recordMutex);
    // The swap happens under the lock, so a path recorded meanwhile lands in this result or the
    // next.
    return std::exchange(g_recorded, {});
}
