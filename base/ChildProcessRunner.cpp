#include "base/ChildProcessRunner.h"

#include "platform/exec/ChildProcess.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/RunLoop.h"

namespace {

// Items run per quiet period, as a modal wait's message pump would.
constexpr size_t kPumpedPerPass = 64;

// Only a wait on the GUI thread stops its loop; elsewhere it turns anyway.
std::function<void()> GuiPump(bool pumpMessages) {
    RunLoop* loop = pumpMessages ? FindGuiRunLoop() : nullptr;
    if (loop == nullptr || !loop->IsGuiThread())
        return {};
    return [loop] { loop->PumpPending(kPumpedPerPass); };
}

}  // namespace

CString RunChildProcess(const CString& program, const CString& arguments, const CString& workingFolder,
                        bool pumpMessages) {
    ChildProcessRequest request;
    request.program = ToNativePath(program);
    request.arguments = SplitCommandLine(Cp1252ToUtf8(arguments.View()));
    if (!workingFolder.IsEmpty())
        request.workingFolder = ToNativePath(workingFolder);
    const std::function<void()> pump = GuiPump(pumpMessages);
    return CString(Utf8ToCp1252(RunAndCapture(request, pump, pump)));
}

ChildProcessResult RunChildProcessAndWait(const ChildProcessRequest& request, bool pumpMessages) {
    return RunAndWait(request, GuiPump(pumpMessages));
}
