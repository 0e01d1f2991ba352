// Runs a console program (the exporters' executable packer) and returns what
// it wrote to its standard output and standard error.
#pragma once

#include "platform/mfc/String.h"

// program: the path of the executable, run as it is (never through a shell
// or a search). arguments: split as a Windows command line. workingFolder:
// empty for ours. pumpMessages: keep the caller's windows responsive while
// waiting (not wired yet). A program that cannot start gives an empty text.
CString RunChildProcess(const CString& program, const CString& arguments, const CString& workingFolder,
                        bool pumpMessages);
