// Runs the built programs of tools/ as a user would, collecting what they say.
#pragma once

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <string>

struct ToolRun {
    int exitCode = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
};

inline std::string ToolPath(const std::string& name) {
    return BinaryPath("tools/" + name + "/" + name).string();
}

inline std::string TextOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The command line runs through sh; "TOOL(name)" is not expanded, callers
// build it with ToolPath. Output goes to files beside the test's own.
inline ToolRun RunToolCommand(const std::string& command) {
    static int runs = 0;
    const std::string stem = ::testing::TempDir() + "/tool-run-" + std::to_string(getpid()) + "-" + std::to_string(++runs);
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    ToolRun run;
    run.exitCode = RunCommand("{ " + command + " ; } >" + out + " 2>" + err);
    run.out = TextOf(ReadFileBytes(out));
    run.err = TextOf(ReadFileBytes(err));
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}
