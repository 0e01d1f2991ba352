#include <gtest/gtest.h>

#include <string>

#include "support/TemporaryFolder.h"

namespace {

std::string Tool(const std::string& relative) {
    return BinaryPath(relative).string();
}

// Runs a command with its output collected in the folder; answers the exit status.
int RunCollecting(const TemporaryFolder& folder, const std::string& command, std::string& output) {
    const std::string log = folder.Path("output.txt").string();
    const int status = RunCommand(command + " > " + log + " 2>&1");
    const Bytes bytes = ReadFileBytes(log);
    output.assign(bytes.begin(), bytes.end());
    return status;
}

// What `make demo` does, with the asan build's tools: the demo schematic made
// by our own graph code, packed, rendered for four seconds through the host
// and measured by the report, which fails unless the numbers are right.
TEST(Demo, RendersTheSawWhoseCutoffFallsAndRepeatsExactly) {
    TemporaryFolder folder;
    const std::string stream = folder.Path("demo.tks").string();
    const std::string plugin = folder.Path("TessarkDemo.so").string();
    std::string output;
    ASSERT_EQ(RunCollecting(folder, Tool("tools/tessark-demo-schematic/tessark-demo-schematic") + " --out " + stream, output), 0)
        << output;
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-pack/tessark-pack") + " --runtime " + Tool("plugrt64.so") + " --stream " + stream +
                                " --out " + plugin,
                            output),
              0)
        << output;

    const std::string script = SourcePath("demo/demo-script.txt").string();
    std::string wavs[2];
    for (int run = 0; run < 2; ++run) {
        wavs[run] = folder.Path("demo" + std::to_string(run) + ".wav").string();
        ASSERT_EQ(RunCollecting(folder,
                                Tool("tools/tessark-host/tessark-host") + " --seconds 4 --script " + script + " --out " + wavs[run] +
                                    " --trace " + folder.Path("trace.txt").string() + " " + plugin,
                                output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        EXPECT_NE(output.find("plugin: Tessark Demo"), std::string::npos) << output;
    }
    EXPECT_EQ(RunCommand("cmp -s " + wavs[0] + " " + wavs[1]), 0) << "two renders differ";

    ASSERT_EQ(RunCollecting(folder, "/usr/bin/python3 " + SourcePath("scripts/demo-report.py").string() + " " + wavs[0], output), 0)
        << output;
    for (const char* line : {"length: 4.000 s\n", "not silent\n", "fundamental: 2", "spectral centroid: first half"})
        EXPECT_NE(output.find(line), std::string::npos) << line << "\n"
                                                        << output;
}

}  // namespace
