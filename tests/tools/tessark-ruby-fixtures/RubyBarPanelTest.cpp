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
    const std::string plugin = folder.Path("bar.so").string();
    ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(folder, c.fixture, plugin));
    const std::string png = folder.Path("editor.png").string();
    ASSERT_NO_FATAL_FAILURE(RenderEditor(folder, plugin, c.zoom, png));

    ruby_bar::ExpectPanel(png, c.zoom, c.level);
}

INSTANTIATE_TEST_SUITE_P(Levels, RubyBarPanel,
                         ::testing::Values(BarCase{"HalfZoom8", "ruby-bar.tks", 8, 0.5f},
                                           BarCase{"HalfZoom16", "ruby-bar.tks", 16, 0.5f},
                                           BarCase{"QuarterZoom8", "ruby-bar-quarter.tks", 8, 0.25f}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
