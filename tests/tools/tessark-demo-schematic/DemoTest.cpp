#include <gtest/gtest.h>

#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPanelProbes.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// What `make demo` does, with the asan build's tools: the demo schematic made
// by our own graph code and packed, the demo's MIDI score, renders through the
// host at two block sizes and two rates, and the report, which fails unless
// every note starts on its frame at its pitch and the silences are exact.
class Demo : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string stream = m_folder.Path("demo.tks").string();
        m_plugin = m_folder.Path("TessarkDemo.so").string();
        m_midi = m_folder.Path("demo.mid").string();
        ASSERT_NO_FATAL_FAILURE(MakeDemoPlugin(m_folder, stream, m_plugin));
        std::string output;
        ASSERT_EQ(RunCollecting(m_folder,
                                "/usr/bin/python3 " + SourcePath("scripts/make-demo-midi.py").string() + " " + m_midi,
                                output),
                  0)
            << output;
    }

    // Renders the score at the rate and block size; the WAV's path.
    std::string Render(int rate, int block, const std::string& name) {
        const std::string wav = m_folder.Path(name + ".wav").string();
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-host/tessark-host") + " --rate " + std::to_string(rate) +
                                    " --block " + std::to_string(block) + " --seconds 15 --midi " + m_midi + " --out " +
                                    wav + " --out-format f32 --trace " + m_folder.Path("trace.txt").string() + " " +
                                    m_plugin,
                                output),
                  0)
            << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
        EXPECT_NE(output.find("plugin: Tessark Demo"), std::string::npos) << output;
        return wav;
    }

    void ExpectReportPasses(const std::string& wav) {
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                "/usr/bin/python3 " + SourcePath("scripts/demo-report.py").string() + " " + m_midi +
                                    " " + wav,
                                output),
                  0)
            << output;
        for (const char* line : {"isolated   57    220.00       220.00", "chord      67", "sustained  62",
                                 "silence: 12 of 12 spans exactly 0\n", "summary: 13 notes in 11 onsets, 0 problems\n",
                                 "\nOK\n"})
            EXPECT_NE(output.find(line), std::string::npos) << line << "\n"
                                                            << output;
    }

    TemporaryFolder m_folder;
    std::string m_plugin;
    std::string m_midi;
};

TEST_F(Demo, EveryNoteOnItsFrameAtItsPitchWhateverTheBlockSize) {
    const std::string large = Render(48000, 512, "large");
    const std::string small = Render(48000, 64, "small");
    const std::string again = Render(48000, 512, "again");
    ExpectReportPasses(large);
    EXPECT_EQ(RunCommand("cmp -s " + large + " " + small), 0) << "blocks of 512 and 64 differ";
    EXPECT_EQ(RunCommand("cmp -s " + large + " " + again), 0) << "two renders differ";
}

// The packed plug-in's editor as the headless window backend paints it.
TEST_F(Demo, EditorShowsTheTitleAndTheLevelKnobAtHalf) {
    const std::string png = m_folder.Path("editor.png").string();
    std::string output;
    ASSERT_EQ(RunCollecting(m_folder,
                            Tool("tools/tessark-render/tessark-render") + " " + m_plugin + " --run-mode 2 --out " + png,
                            output),
              0)
        << output;
    const auto picture = demo_probes::LoadPicture(png);
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->GetWidth(), 400u);
    ASSERT_EQ(picture->GetHeight(), 240u);
    const PixelProbe pixels(*picture);
    demo_probes::ExpectBackgroundAndTitle(pixels);
    // Level 0.5: 135 + 270 x 0.5 degrees.
    demo_probes::ExpectArcEndsAt(pixels, 270.0f);
    EXPECT_TRUE(demo_probes::Near(demo_probes::OnArc(pixels, 140.0f), DemoPanel::kValueArc, 24));
}

TEST_F(Demo, EveryNoteOnItsFrameAtItsPitchAt44100Hz) {
    ExpectReportPasses(Render(44100, 512, "cd"));
}

}  // namespace
