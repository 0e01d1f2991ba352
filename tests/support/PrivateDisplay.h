// The prefix that runs a command under an X server of its own.
#pragma once

#include "support/TemporaryFolder.h"

#include <string>

// SCREEN, when given, is Xvfb's -screen 0 argument (WxHxD).
inline std::string XvfbRun(const std::string& screen = "") {
    std::string prefix = "/usr/bin/python3 '" + SourcePath("tests/support/private_display.py").string() + "' ";
    if (!screen.empty())
        prefix += "--screen " + screen + " ";
    return prefix;
}
