#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/audio/WavFile.h"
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

    // Renders the score at the rate and block size (its first `seconds`); the WAV's path.
    std::string Render(int rate, int block, const std::string& name, int seconds = 15) {
        const std::string wav = m_folder.Path(name + ".wav").string();
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                Tool("tools/tessark-host/tessark-host") + " --rate " + std::to_string(rate) +
                                    " --block " + std::to_string(block) + " --seconds " + std::to_string(seconds) + " --midi " + m_midi + " --out " +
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

// The voice's envelope counts in seconds: the first note (released at 0.8 s,
// the next onset at 1.5 s) dies away in as long at every rate.
TEST_F(Demo, TheReleaseLastsAsLongAtEveryRate) {
    constexpr double kRelease = 0.8;
    constexpr double kNextOnset = 1.5;
    std::vector<double> lengths;
    for (int rate : {44100, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const WavAudio audio = ReadWavFile(Render(rate, 512, "rate" + std::to_string(rate), 2));
        ASSERT_EQ(audio.sampleRate, static_cast<uint32_t>(rate));
        const std::vector<float>& left = audio.channels.at(0);
        const auto released = static_cast<size_t>(kRelease * rate);
        const auto next = static_cast<size_t>(kNextOnset * rate);
        ASSERT_GE(left.size(), next);
        EXPECT_NE(left[released], 0.0f) << "the note is silent when released";
        size_t last = released;
        for (size_t frame = released; frame < next; ++frame) {
            if (left[frame] != 0.0f)
                last = frame;
        }
        EXPECT_LT(last + 1, next) << "the note still sounds at the next onset";
        lengths.push_back(static_cast<double>(last + 1 - released) / rate);
    }
    ASSERT_EQ(lengths.size(), 3u);
    EXPECT_NEAR(lengths[0], 0.32, 0.03) << "at 44100 Hz";
    EXPECT_NEAR(lengths[1], lengths[0], 0.003) << "48000 Hz against 44100 Hz";
    EXPECT_NEAR(lengths[2], lengths[0], 0.003) << "96000 Hz against 44100 Hz";
}

}  // namespace
