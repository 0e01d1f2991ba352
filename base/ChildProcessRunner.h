// Runs a console program (the exporters' executable packer) and returns what
// it wrote to its standard output and standard error.
#pragma once

#include "platform/exec/ChildProcess.h"
#include "platform/mfc/String.h"

// program: the path of the executable, run as it is (never through a shell
// or a search). arguments: split as a Windows command line. workingFolder:
// empty for ours. pumpMessages: on the GUI thread, keep its run loop turning
// (window input and painting, timers, posted work) while waiting. A program
// that cannot start gives an empty text.
CString RunChildProcess(const CString& program, const CString& arguments, const CString& workingFolder,
                        bool pumpMessages);

// The same for a tool whose result matters (the packer): the request as it
// is, and the exit status (-1 when it could not start or ended through a
// signal).
ChildProcessResult RunChildProcessAndWait(const ChildProcessRequest& request, bool pumpMessages);
