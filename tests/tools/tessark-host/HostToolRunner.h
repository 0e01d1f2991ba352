#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// Runs the built tessark-host with arguments and collects what it said.
struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;

    // The plug-in, not our host, tripped the sanitizer: its frames name the plug-in's file.
    bool SanitizerInside(const std::string& pluginPath) const {
        return err.find("Sanitizer") != std::string::npos && err.find(pluginPath) != std::string::npos;
    }
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string BinaryDir() {
    const char* binary = std::getenv("TESSARK_BINARY_DIR");
    return binary != nullptr ? binary : ".";
}

inline std::string HostToolPath() {
    return BinaryDir() + "/tools/tessark-host/tessark-host";
}

// prefix runs before the tool (XvfbRun(), "env -u DISPLAY ").
inline HostRun RunHostTool(const std::string& arguments, const std::string& prefix = "") {
    const std::string dir = ::testing::TempDir();
    // Tests of one label run in parallel processes sharing the temporary folder.
    const std::string stem = dir + "/host-" + std::to_string(getpid());
    const std::string outPath = stem + "-stdout.txt";
    const std::string errPath = stem + "-stderr.txt";
    // Debian's plug-ins are not ours to leak-check; a later option wins.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string command = "ASAN_OPTIONS='" + std::string(asan != nullptr ? asan : "") +
                                ":detect_leaks=0' " + prefix + HostToolPath() + " " + arguments + " >" + outPath + " 2>" +
                                errPath;
    const int status = std::system(command.c_str());
    HostRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    return run;
}
