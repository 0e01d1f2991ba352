// Module files written by tests/data/toolbox/make_hom.py into a folder per
// test, and the decoder of tests/oracles/hom_module.py, for the toolbox tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CreationTable.h"
#include "drawing/DrawingHelpers.h"
#include "platform/mfc/String.h"
#include "support/PixelOracle.h"
#include "support/ProcessState.h"
#include "support/TemporaryFolder.h"

// The whole standard output of a command; empty when it cannot run.
inline std::string CommandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t read = 0;
    // Reads until nothing more comes, since a pipe may hand over its output in pieces.
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    // A stream from popen must be closed with pclose, which also waits for the command to end.
    pclose(pipe);
    return output;
}

// The oracle's "key value" lines of a module file.
inline std::map<std::string, std::string> DecodeModuleFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> fields;
    const std::string text =
        CommandOutput("/usr/bin/python3 " + SourcePath("tests/oracles/hom_module.py").string() + " '" + path.string() + "'");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Splits at the first blank only, so a value may hold blanks: "description About v91"
        // gives "About v91". A line without a blank is skipped.
        const size_t blank = line.find(' ');
        if (blank != std::string::npos)
            fields[line.substr(0, blank)] = line.substr(blank + 1);
        start = end + 1;
    }
    return fields;
}

// Starts every test from reset process state, with creators registered, GDI+ running and module
// files generated. The folder is a member, so it exists before SetUp needs its path.
class ToolboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessState();
        RegisterAllCreators();
        StartGdiPlus();
        const std::string command = "/usr/bin/python3 " + SourcePath("tests/data/toolbox/make_hom.py").string() + " '" +
                                    folder.Path("hom").string() + "'";
        // A failure here is fatal, so the test body is not run without its files.
        ASSERT_EQ(RunCommand(command), 0);
    }
    void TearDown() override { ResetProcessState(); }

    CString Hom(const std::string& name) const { return CString(folder.Path("hom/" + name).string().c_str()); }
    CString Out(const std::string& name) const { return CString(folder.Path(name).string().c_str()); }

    TemporaryFolder folder;
};
