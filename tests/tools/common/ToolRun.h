// Runs the built programs of tools/ as a user would, collecting what they say.
#pragma once

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/arch/BuildArchitecture.h"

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

// The program a folder of tools/ makes: the application template is apprt32
// in the 32-bit build.
inline std::string ProgramName(const std::string& folder) {
    return folder == "apprt64" && kBuildArchitecture != 2 ? "apprt32" : folder;
}

// The application template sits at the build's top, beside the plug-in run time.
inline std::string ProgramPath(const std::string& folder) {
    const std::string name = ProgramName(folder);
    const std::filesystem::path inFolder = ToolPath(name);
    return std::filesystem::exists(inFolder) ? inFolder.string() : BinaryPath(name).string();
}

// The folders of tools/ whose CMakeLists.txt makes a program.
inline std::set<std::string> ProgramFolders() {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SourcePath("tools"))) {
        const std::string list = TextOf(ReadFileBytes(entry.path() / "CMakeLists.txt"));
        if (list.find("add_executable(" + entry.path().filename().string() + " ") != std::string::npos)
            names.insert(entry.path().filename().string());
    }
    return names;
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
