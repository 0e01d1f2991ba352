/*
 * Converts the CP1252 program, arguments and folder to native form, runs the request and returns
 * the captured text in CP1252.
 */
#include "engine/ChildProcessRunner.h"

#include "platform/exec/ChildProcess.h"
#include "platform/mfc/Codepage.h"
#include "platform/win/FileSystem.h"

CString RunChildProcess(const CString& program, const CString& arguments, const CString& workingFolder,
                        bool pumpMessages) {
    (void)pumpMessages;  // no message loop to pump yet
    ChildProcessRequest request;
    request.program = ToNativePath(program);
    request.arguments = SplitCommandLine(Cp1252ToUtf8(arguments.View()));
    // Left unset when empty, so the request keeps its own default folder.
    if (!workingFolder.IsEmpty())
        request.workingFolder = ToNativePath(workingFolder);
    return CString(Utf8ToCp1252(RunAndCapture(request)));
}
