// Making the demo plug-in the way `make demo` does, with this build's tools,
// for the tests that run it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/PluginRuntime.h"
#include "support/TemporaryFolder.h"

inline std::string Tool(const std::string& relative) {
    return BinaryPath(relative).string();
}

// The tools that only make files run headless: on the display the X tests
// share, their windows would cross under another test's pointer.
inline std::string Builder(const std::string& relative) {
    return "TESSARK_WINDOW_BACKEND=headless " + Tool(relative);
}

// Runs a command with its output collected in the folder; answers the exit status.
inline int RunCollecting(const TemporaryFolder& folder, const std::string& command, std::string& output) {
    const std::string log = folder.Path("output.txt").string();
    const int status = RunCommand(command + " > " + log + " 2>&1");
    const Bytes bytes = ReadFileBytes(log);
    output.assign(bytes.begin(), bytes.end());
    return status;
}

// A stream packed with the plug-in run time into `plugin`; a fatal failure
// when packing fails.
inline void PackPlugin(const TemporaryFolder& folder, const std::string& stream, const std::string& plugin) {
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Builder("tools/tessark-pack/tessark-pack") + " --runtime " + PluginRuntime() +
                                " --stream " + stream + " --out " + plugin,
                            output),
              0)
        << output;
}

// The demo schematic written to `stream` by our own graph code and packed
// with the plug-in run time into `plugin`; a fatal failure when either fails.
inline void MakeDemoPlugin(const TemporaryFolder& folder, const std::string& stream, const std::string& plugin) {
    std::string output;
    ASSERT_EQ(RunCollecting(folder, Builder("tools/tessark-demo-schematic/tessark-demo-schematic") + " --out " + stream,
                            output),
              0)
        << output;
    PackPlugin(folder, stream, plugin);
}

// Every Ruby fixture schematic written into the folder, and `fixture` among
// them packed into `plugin`; a fatal failure when either fails.
inline void MakeRubyFixturePlugin(const TemporaryFolder& folder, const std::string& fixture, const std::string& plugin) {
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Builder("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                folder.Path("").string(),
                            output),
              0)
        << output;
    PackPlugin(folder, folder.Path(fixture).string(), plugin);
}

// The plug-in's editor painted by tessark-render in run mode 2 at `zoom`
// into `png`; a fatal failure when rendering fails or a sanitizer speaks.
inline void RenderEditor(const TemporaryFolder& folder, const std::string& plugin, int zoom, const std::string& png) {
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-render/tessark-render") + " " + plugin + " --run-mode 2 --zoom " +
                                std::to_string(zoom) + " --out " + png,
                            output),
              0)
        << output;
    ASSERT_EQ(output.find("Sanitizer"), std::string::npos) << output;
}
