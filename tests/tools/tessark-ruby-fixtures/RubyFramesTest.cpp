// Frames end to end: the host's input goes block by block as frames to a
// Ruby component that halves every sample, and the frames it sends back are
// played to the output one largest block (at least 256 samples) later.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

constexpr int kRate = 48000;

class RubyFramesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(m_folder, "ruby-frames.tks", m_plugin));
        std::string output;
        // A 3 s float sweep: from sox where it is installed, else from numpy.
        const std::string command =
            RunCommand("command -v sox >/dev/null 2>&1") == 0
                ? "sox -n -r " + std::to_string(kRate) + " -c 1 -b 32 -e floating-point " + m_sweep +
                      " synth 3 sine 20-20000 vol 0.9"
                : "/usr/bin/python3 " + SourcePath("scripts/ruby-frames-report.py").string() + " --sweep 3 " +
                      std::to_string(kRate) + " " + m_sweep;
        ASSERT_EQ(RunCollecting(m_folder, command, output), 0) << output;
    }

    // Renders the sweep's 3 s in blocks of `block`; the WAV's path.
    std::string Render(const std::string& name, int block, bool offline) {
        const std::string wav = m_folder.Path(name + ".wav").string();
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-host/tessark-host") + (offline ? " --offline" : "") + " --rate " +
                                    std::to_string(kRate) + " --block " + std::to_string(block) +
                                    " --seconds 3 --in " + m_sweep + " --out " + wav + " --out-format f32 " + m_plugin,
                                output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        EXPECT_NE(output.find("frames: 144000"), std::string::npos) << output;
        return wav;
    }

    TemporaryFolder m_folder;
    const std::string m_plugin = m_folder.Path("RubyFrames.so").string();
    const std::string m_sweep = m_folder.Path("sweep.wav").string();
};

class RubyFrames : public RubyFramesTest, public ::testing::WithParamInterface<int> {};
using RubyFramesRealTime = RubyFramesTest;

// Offline every frame reaches the script and comes back before the block
// that plays it: each output sample is exactly half the input's, the
// latency later, and two renders are the same file.
TEST_P(RubyFrames, OfflineHalvesEverySampleOneLeadLaterAndRepeatsExactly) {
    const int block = GetParam();
    const std::string first = Render("first", block, true);
    const std::string second = Render("second", block, true);
    std::string report;
    EXPECT_EQ(RunCollecting(m_folder,
                            "/usr/bin/python3 " + SourcePath("scripts/ruby-frames-report.py").string() + " " +
                                std::to_string(block) + " " + m_sweep + " " + first,
                            report),
              0)
        << report;
    const int lead = std::max(256, block);
    const std::string exact = "latency " + std::to_string(lead) + ": frames " + std::to_string(lead) + "-144000: " +
                              std::to_string(144000 - lead) + " of " + std::to_string(144000 - lead) + " exact";
    EXPECT_NE(report.find(exact), std::string::npos) << exact << "\n"
                                                     << report;
    EXPECT_NE(report.find("\nOK\n"), std::string::npos) << report;
    EXPECT_EQ(RunCommand("cmp -s " + first + " " + second), 0) << "two renders differ";
}

INSTANTIATE_TEST_SUITE_P(Blocks, RubyFrames, ::testing::Values(512, 64),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// In real time the frames go through the Ruby thread without holding up the
// audio: every block renders and the host closes the plug-in.
TEST_F(RubyFramesRealTime, RenderCompletes) {
    const std::string wav = Render("realtime", 512, false);
    EXPECT_GE(ReadFileBytes(wav).size(), 144000u * 4u);
}

}  // namespace
