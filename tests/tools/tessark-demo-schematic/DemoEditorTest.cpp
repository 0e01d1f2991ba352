// The demo plug-in's editor in a real X window (ctest -L xvfb): its picture
// equals the headless render, and a chunk that sets Level moves the knob.
#include <gtest/gtest.h>

#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPanelProbes.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

class DemoEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v xvfb-run >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "xvfb is not installed";
        const std::string stream = m_folder.Path("demo.tks").string();
        m_plugin = m_folder.Path("TessarkDemo.so").string();
        ASSERT_NO_FATAL_FAILURE(MakeDemoPlugin(m_folder, stream, m_plugin));
    }

    // The editor's window under Xvfb, with a chunk given first when named.
    std::string Screenshot(const std::string& name, const std::string& chunk) {
        const std::string png = m_folder.Path(name + ".png").string();
        std::string output;
        const std::string load = chunk.empty() ? "" : " --load-chunk " + chunk;
        EXPECT_EQ(RunCollecting(m_folder,
                                "TESSARK_WINDOW_BACKEND=x11 xvfb-run -a " + Tool("tools/tessark-host/tessark-host") + load +
                                    " --editor 300 --screenshot " + png + " " + m_plugin,
                                output),
                  0)
            << output;
        return png;
    }

    TemporaryFolder m_folder;
    std::string m_plugin;
};

TEST_F(DemoEditor, TheXWindowShowsWhatTheHeadlessRenderPaints) {
    const std::string shot = Screenshot("x11", "");
    const std::string rendered = m_folder.Path("headless.png").string();
    std::string output;
    ASSERT_EQ(RunCollecting(m_folder,
                            Tool("tools/tessark-render/tessark-render") + " " + m_plugin + " --run-mode 2 --out " +
                                rendered,
                            output),
              0)
        << output;
    const auto x11 = demo_probes::LoadPicture(shot);
    const auto headless = demo_probes::LoadPicture(rendered);
    ASSERT_NE(x11, nullptr);
    ASSERT_NE(headless, nullptr);
    ASSERT_EQ(x11->GetWidth(), headless->GetWidth());
    ASSERT_EQ(x11->GetHeight(), headless->GetHeight());
    const PixelProbe a(*x11);
    const PixelProbe b(*headless);
    int differing = 0;
    for (unsigned y = 0; y < a.Height(); ++y)
        for (unsigned x = 0; x < a.Width(); ++x)
            differing += (a.At(x, y) & 0xFFFFFF) != (b.At(x, y) & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(differing, 0);
}

TEST_F(DemoEditor, AChunkSettingLevelMovesTheArcEnd) {
    const std::string chunk = m_folder.Path("level.fxb").string();
    std::string output;
    ASSERT_EQ(RunCollecting(m_folder,
                            "/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() + " single " +
                                chunk + " 0.8",
                            output),
              0)
        << output;
    const auto picture = demo_probes::LoadPicture(Screenshot("level", chunk));
    ASSERT_NE(picture, nullptr);
    const PixelProbe pixels(*picture);
    demo_probes::ExpectBackgroundAndTitle(pixels);
    // Level 0.8: 135 + 270 x 0.8 degrees.
    demo_probes::ExpectArcEndsAt(pixels, 351.0f);
}

}  // namespace
