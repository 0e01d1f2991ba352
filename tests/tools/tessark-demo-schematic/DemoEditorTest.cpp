// The demo plug-in's editor in a real X window (ctest -L xvfb): its picture
// equals the headless render, and a chunk that sets Level moves the knob.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "support/PrivateDisplay.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPanelProbes.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

class DemoEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunCommand("command -v Xvfb >/dev/null 2>&1") != 0)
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
                                "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun() + Tool("tools/tessark-host/tessark-host") + load +
                                    " --editor 300 --screenshot " + png + " " + m_plugin,
                                output),
                  0)
            << output;
        return png;
    }

    // The host run under Xvfb with a script, a trace, the render, the saved
    // chunk and a screenshot, all in the folder under the given stem.
    std::string RunScript(const std::string& stem, const std::string& script, double seconds) {
        const std::string scriptPath = m_folder.Path(stem + ".txt").string();
        std::ofstream(scriptPath) << script;
        std::string output;
        EXPECT_EQ(RunCollecting(m_folder,
                                "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun("1024x768x24") +
                                    Tool("tools/tessark-host/tessark-host") + " --editor 300 --seconds " +
                                    std::to_string(seconds) + " --script " + scriptPath + " --trace " +
                                    Path(stem, ".trace") + " --save-chunk " + Path(stem, ".fxb") +
                                    " --screenshot " + Path(stem, ".png") + " --out " + Path(stem, ".wav") +
                                    " --out-format f32 " + m_plugin,
                                output),
                  0)
            << output;
        return output;
    }

    std::string Path(const std::string& stem, const std::string& extension) {
        return m_folder.Path(stem + extension).string();
    }

    TemporaryFolder m_folder;
    std::string m_plugin;
};

// The knob's centre in the editor's client pixels.
constexpr int kKnobCentreX =
    static_cast<int>((DemoPanel::kKnobX + DemoPanel::kArcInset + DemoPanel::kArcDiameter / 2) * demo_probes::kZoom);
constexpr int kKnobCentreY =
    static_cast<int>((DemoPanel::kKnobY + DemoPanel::kArcInset + DemoPanel::kArcDiameter / 2) * demo_probes::kZoom);

// The edits of parameter 0 the trace shows, in order: "begin", "end" and
// the automated values.
std::vector<std::string> LevelEdits(const std::string& tracePath) {
    std::ifstream trace(tracePath);
    std::vector<std::string> edits;
    std::string line;
    while (std::getline(trace, line)) {
        if (line.find("audioMasterBeginEdit 0 ") != std::string::npos)
            edits.push_back("begin");
        else if (line.find("audioMasterEndEdit 0 ") != std::string::npos)
            edits.push_back("end");
        else if (line.rfind("automate 0 ", 0) == 0 || line.find(" automate 0 ") != std::string::npos)
            edits.push_back(line.substr(line.find("automate 0 ") + 11));
    }
    return edits;
}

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

// Dragging the knob up 64 pixels and then down 128 edits Level to 0.75
// and then 0.25: the host sees both edits and the chunk keeps the last value.
TEST_F(DemoEditor, DraggingTheKnobEditsLevel) {
    const std::string centre = std::to_string(kKnobCentreX) + " " + std::to_string(kKnobCentreY);
    const std::string output =
        RunScript("drag",
                  "0 note-on 1 57 100\n0 note-on 1 60 100\n0 note-on 1 64 100\n"
                  "1.0s gui-drag " +
                      centre + " " + std::to_string(kKnobCentreX) + " " +
                      std::to_string(kKnobCentreY - 64) +
                      " 8\n"
                      "2.5s gui-drag " +
                      centre + " " + std::to_string(kKnobCentreX) + " " +
                      std::to_string(kKnobCentreY + 128) + " 16\n",
                  4.0);
    std::vector<std::string> edits = LevelEdits(Path("drag", ".trace"));
    // Loading echoes Level once through the knob; the edits start after it.
    edits.erase(edits.begin(), std::find(edits.begin(), edits.end(), "begin"));
    ASSERT_GE(edits.size(), 6u) << output;
    std::string all;
    for (const std::string& edit : edits)
        all += edit + " ";
    SCOPED_TRACE(all);
    const auto first = std::find(edits.begin(), edits.end(), "end");
    ASSERT_NE(first, edits.end());
    EXPECT_EQ(edits.front(), "begin");
    EXPECT_EQ(*(first - 1), "0.75");
    float previous = 0.5f;
    for (auto it = edits.begin() + 1; it != first; ++it) {
        EXPECT_GE(std::stof(*it), previous) << "rising";
        previous = std::stof(*it);
    }
    EXPECT_EQ(*(first + 1), "begin");
    EXPECT_EQ(edits.back(), "end");
    EXPECT_EQ(*(edits.end() - 2), "0.25");

    std::string chunk;
    ASSERT_EQ(RunCollecting(m_folder,
                            "/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() + " dump " +
                                Path("drag", ".fxb") + " bank",
                            chunk),
              0)
        << chunk;
    EXPECT_NE(chunk.find("0.25"), std::string::npos) << chunk;

    // The sound follows Level: 1.5 times as loud after the first drag and
    // half as loud after the second.
    std::string report;
    EXPECT_EQ(RunCollecting(m_folder,
                            "/usr/bin/python3 " + SourcePath("scripts/demo-knob-report.py").string() + " " +
                                Path("drag", ".wav"),
                            report),
              0)
        << report;

    // The knob repaints at the dragged value: 135 + 270 x 0.25 degrees.
    const auto picture = demo_probes::LoadPicture(Path("drag", ".png"));
    ASSERT_NE(picture, nullptr);
    const PixelProbe pixels(*picture);
    demo_probes::ExpectBackgroundAndTitle(pixels);
    demo_probes::ExpectArcEndsAt(pixels, 202.5f);
}

// A host change of Level moves the knob in the open editor.
TEST_F(DemoEditor, HostAutomationMovesTheKnob) {
    const std::string output = RunScript("automate", "1.0s param 0 0.9\n", 2.0);
    const auto picture = demo_probes::LoadPicture(Path("automate", ".png"));
    ASSERT_NE(picture, nullptr) << output;
    const PixelProbe pixels(*picture);
    demo_probes::ExpectBackgroundAndTitle(pixels);
    // 135 + 270 x 0.9 degrees.
    demo_probes::ExpectArcEndsAt(pixels, 378.0f);
}

// The real pointer drags the knob: xdotool presses on it in the open editor
// of a host that only shows it, drags 64 pixels up and lets go; the chunk the
// host saves afterwards holds Level raised from 0.5 to 0.75.
TEST_F(DemoEditor, TheRealPointerDragsTheKnob) {
    if (RunCommand("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const std::string x = std::to_string(kKnobCentreX);
    const std::string y = std::to_string(kKnobCentreY);
    const std::string script = Path("pointer", ".sh");
    // The editor is open once the window under the knob's point is the
    // plug-in's own, not the host's (the host's lies at the screen's corner).
    std::ofstream(script) << "set -e\n"
                          << Tool("tools/tessark-host/tessark-host") << " --editor 3000 --save-chunk "
                          << Path("pointer", ".fxb") << " " << m_plugin << " > " << Path("pointer", ".log")
                          << " 2>&1 &\n"
                          << "host=$!\n"
                          << "top=$(timeout 60 xdotool search --sync --name '^tessark-host$' | head -n 1)\n"
                          << "xdotool mousemove --sync " << x << " " << y << "\n"
                          << "for attempt in $(seq 300); do\n"
                          << "  under=$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')\n"
                          << "  [ -n \"$under\" ] && [ \"$under\" != \"$top\" ] && break\n"
                          << "  sleep 0.05\n"
                          << "done\n"
                          << "xdotool mousedown 1\n"
                          << "for dy in 16 32 48 64; do xdotool mousemove " << x << " $((" << y
                          << " - dy)); sleep 0.05; done\n"
                          << "xdotool mouseup 1\n"
                          << "wait $host\n";
    std::string output;
    ASSERT_EQ(RunCollecting(m_folder,
                            "TESSARK_WINDOW_BACKEND=x11 " + XvfbRun("1024x768x24") + "bash " + script,
                            output),
              0)
        << output;
    std::string chunk;
    ASSERT_EQ(RunCollecting(m_folder,
                            "/usr/bin/python3 " + SourcePath("tests/oracles/preset_chunk.py").string() + " dump " +
                                Path("pointer", ".fxb") + " bank",
                            chunk),
              0)
        << chunk;
    EXPECT_NE(chunk.find("record 0: [0.75]"), std::string::npos) << chunk;
}

}  // namespace
