// A packed plug-in whose front panel a Ruby View draws: tessark-render paints
// the editor at zooms 8 and 16 and tests/oracles/pixels.py reads the pixels
// at named places (RubyBarProbes.h), the bar at the level the preset float
// "Level" sends as the plug-in opens.
#include <gtest/gtest.h>

#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"
#include "tests/tools/tessark-ruby-fixtures/RubyBarProbes.h"

namespace {

struct BarCase {
    const char* name;
    const char* fixture;
    int zoom;
    float level;
};

class RubyBarPanel : public ::testing::TestWithParam<BarCase> {};

TEST_P(RubyBarPanel, TheViewDrawsThePanel) {
    const BarCase& c = GetParam();
    TemporaryFolder folder;
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                folder.Path("").string(),
                            output),
              0)
        << output;
    const std::string plugin = folder.Path("bar.so").string();
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-pack/tessark-pack") + " --runtime " + Tool("plugrt64.so") +
                                " --stream " + folder.Path(c.fixture).string() + " --out " + plugin,
                            output),
              0)
        << output;
    const std::string png = folder.Path("editor.png").string();
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-render/tessark-render") + " " + plugin + " --run-mode 2 --zoom " +
                                std::to_string(c.zoom) + " --out " + png,
                            output),
              0)
        << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;

    ruby_bar::ExpectPanel(png, c.zoom, c.level);
}

INSTANTIATE_TEST_SUITE_P(Levels, RubyBarPanel,
                         ::testing::Values(BarCase{"HalfZoom8", "ruby-bar.tks", 8, 0.5f},
                                           BarCase{"HalfZoom16", "ruby-bar.tks", 16, 0.5f},
                                           BarCase{"QuarterZoom8", "ruby-bar-quarter.tks", 8, 0.25f}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
