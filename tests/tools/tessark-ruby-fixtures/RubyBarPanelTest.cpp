// A packed plug-in whose front panel a Ruby View draws: tessark-render paints
// the editor at zooms 8 and 16 and tests/oracles/pixels.py reads the pixels
// at named places: the bar's top where the preset float puts it, the round
// rectangle's outline, the text's ink and the turned, half-transparent bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

struct BarCase {
    const char* name;
    const char* fixture;
    float level;
    int zoom;
};

class RubyBarPanel : public ::testing::TestWithParam<BarCase> {
protected:
    // The pixel as pixels.py reads it.
    uint32_t Probe(const std::string& png, int x, int y) {
        std::string output;
        EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " probe " + png +
                                     " " + std::to_string(x) + " " + std::to_string(y),
                                 output),
                  0)
            << output;
        return static_cast<uint32_t>(std::stoul(output, nullptr, 16));
    }
};

int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

TEST_P(RubyBarPanel, TheViewDrawsTheBarWhereTheLevelPutsIt) {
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

    const int z = c.zoom;
    const uint32_t red = 0xFFFF0000u;
    // The bar: 4 units wide at x 24, from (1 - level) x 20 units down to the bottom.
    const int top = static_cast<int>((1.0f - c.level) * 20.0f * static_cast<float>(z));
    EXPECT_EQ(Probe(png, 26 * z, top + 2), red) << "just below the bar's top";
    EXPECT_EQ(Probe(png, 26 * z, 19 * z), red) << "the bar near the bottom";
    EXPECT_NE(Probe(png, 26 * z, top - 2), red) << "just above the bar's top";
    EXPECT_NE(Probe(png, 22 * z, top + 2), red) << "left of the bar";
    // The gradient runs from (0, 0, 96) at the top to (0, 96, 0) at the bottom.
    const uint32_t above = Probe(png, 26 * z, top - 2);
    const float t = static_cast<float>(top - 2) / (20.0f * static_cast<float>(z));
    EXPECT_NEAR(Channel(above, 8), 96.0f * t, 6.0f) << "gradient green above the bar";
    EXPECT_NEAR(Channel(above, 0), 96.0f * (1.0f - t), 6.0f) << "gradient blue above the bar";
    // The round rectangle's top edge, 0.25 units thick, at y 1.
    EXPECT_EQ(Probe(png, 7 * z, z), 0xFFFFFF00u) << "outline";
    // The text's ink: white pixels in its first letter's stem.
    int ink = 0;
    for (int y = 2 * z + z / 2; y < 4 * z; y += z / 4) {
        for (int x = 2 * z; x < 3 * z; x += z / 8) {
            ink += Probe(png, x, y) == 0xFFFFFFFFu ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 0) << "white ink of the T";
    // The bitmap turned a quarter clockwise: its green left half on top, its
    // blue half below, each half over the gradient.
    const uint32_t upper = Probe(png, 5 * z, 10 * z + z / 2);
    const uint32_t lower = Probe(png, 5 * z, 12 * z - z / 2);
    EXPECT_GT(Channel(upper, 8), 110) << "green half on top";
    EXPECT_LT(Channel(upper, 0), 60) << "green half on top";
    EXPECT_GT(Channel(lower, 0), 110) << "blue half below";
    EXPECT_LT(Channel(lower, 16), 10) << "blue half below";
}

INSTANTIATE_TEST_SUITE_P(Levels, RubyBarPanel,
                         ::testing::Values(BarCase{"HalfAtZoom8", "ruby-bar.tks", 0.5f, 8},
                                           BarCase{"HalfAtZoom16", "ruby-bar.tks", 0.5f, 16},
                                           BarCase{"QuarterAtZoom8", "ruby-bar-quarter.tks", 0.25f, 8}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
