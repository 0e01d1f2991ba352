// The plug-in run time of this build, onto which the tests pack the plug-ins
// they make and run with this build's host.
#pragma once

#include <string>

#include "platform/arch/BuildArchitecture.h"
#include "support/TemporaryFolder.h"

inline std::string PluginRuntime() {
    return BinaryPath(kBuildArchitecture == 2 ? "plugrt64.so" : "plugrt32.so").string();
}
