// The prefix that runs a command under an X server of its own.
#pragma once

#include <unistd.h>

#include <string>

// xvfb-run -a takes the first free display number from 99 up, and two
// started at once can take the same one: each test process starts the search
// at a number of its own. SCREEN, when given, is Xvfb's -screen 0 argument.
inline std::string XvfbRun(const std::string& screen = "") {
    std::string prefix = "xvfb-run -a -n " + std::to_string(200 + getpid() % 800) + " ";
    if (!screen.empty())
        prefix += "-s '-screen 0 " + screen + "' ";
    return prefix;
}
