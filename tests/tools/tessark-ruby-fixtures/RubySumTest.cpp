// The Ruby component end to end: schematics made by our own graph code,
// packed with the plug-in run time, rendered through the host. Preset floats
// A and B feed a Ruby component that outputs their sum, times a DSP
// constant 1, to the plug-in's output.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

constexpr const char* kScript = "0.5s param 0 0.25\n1.0s param 1 0.5\n";

class RubySum : public ::testing::Test {
protected:
    void SetUp() override {
        std::string output;
        ASSERT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                    m_folder.Path("").string(),
                                output),
                  0)
            << output;
        std::ofstream(m_folder.Path("changes.txt")) << kScript;
    }

    // Packs a stream the tool wrote; the plug-in's path.
    std::string Pack(const std::string& stream, const std::string& plugin) {
        std::string output;
        const std::string path = m_folder.Path(plugin).string();
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-pack/tessark-pack") + " --runtime " + Tool("plugrt64.so") +
                                    " --stream " + m_folder.Path(stream).string() + " --out " + path,
                                output),
                  0)
            << output;
        return path;
    }

    // Renders 1.5 s at 48 kHz in blocks of 512 with the changes; the WAV's path.
    std::string Render(const std::string& plugin, const std::string& name, bool offline) {
        const std::string wav = m_folder.Path(name + ".wav").string();
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-host/tessark-host") + (offline ? " --offline" : "") +
                                    " --rate 48000 --block 512 --seconds 1.5 --script " +
                                    m_folder.Path("changes.txt").string() + " --out " + wav + " --out-format f32 " +
                                    plugin,
                                output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        EXPECT_NE(output.find("frames: 72000"), std::string::npos) << output;
        return wav;
    }

    std::string Report(const std::string& wav) {
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                "/usr/bin/python3 " + SourcePath("scripts/ruby-sum-report.py").string() + " 512 " +
                                    m_folder.Path("changes.txt").string() + " " + wav,
                                output),
                  0)
            << output;
        return output;
    }

    TemporaryFolder m_folder;
};

// Offline, hand-overs wait: from each change's block on every sample is the
// sum, and two renders are the same file.
TEST_F(RubySum, OfflineRendersTheSumFromEachChangesBlockAndRepeatsExactly) {
    const std::string plugin = Pack("ruby-sum.tks", "RubySum.so");
    const std::string first = Render(plugin, "first", true);
    const std::string second = Render(plugin, "second", true);
    const std::string report = Report(first);
    for (const char* line : {"frames 0-23552: 0.0 in 23552 of 23552 ok", "frames 23552-47616: 0.25 in 24064 of 24064 ok",
                             "frames 47616-72000: 0.75 in 24384 of 24384 ok", "\nOK\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    EXPECT_EQ(RunCommand("cmp -s " + first + " " + second), 0) << "two renders differ";
}

// In real time a second component whose event loops for ever does not hold
// up the audio: every block renders and the host closes the plug-in.
TEST_F(RubySum, RealTimeRenderCompletesBesideAScriptThatLoopsForEver) {
    const std::string plugin = Pack("ruby-sum-looping.tks", "RubySumLooping.so");
    const std::string wav = Render(plugin, "looping", false);
    const Bytes bytes = ReadFileBytes(wav);
    // The header and 72000 float samples.
    EXPECT_GE(bytes.size(), 72000u * 4u);
}

}  // namespace
