// A packed plug-in whose front panel a Ruby View draws: tessark-render paints
// the editor at zooms 8 and 16 and tests/oracles/pixels.py reads the pixels
// at named places: the gradient, the round rectangle's outline and the
// turned, half-transparent bitmap; the text's ink is counted here.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gdiplus/Gdiplus.h"
#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

struct BarCase {
    const char* name;
    const char* fixture;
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

    const int z = c.zoom;
    // The gradient runs from (0, 0, 96) at the top to (0, 96, 0) at the bottom.
    const uint32_t background = Probe(png, 20 * z, 15 * z);
    EXPECT_NEAR(Channel(background, 8), 96.0f * 0.75f, 6.0f) << "gradient green at three quarters down";
    EXPECT_NEAR(Channel(background, 0), 96.0f * 0.25f, 6.0f) << "gradient blue at three quarters down";
    // The round rectangle's top edge, 0.25 units thick, at y 1.
    EXPECT_EQ(Probe(png, 7 * z, z), 0xFFFFFF00u) << "outline";
    // The text's ink: white pixels where "Tessark" stands.
    std::unique_ptr<Gdiplus::Bitmap> image = Gdiplus::Bitmap::FromFile(png);
    ASSERT_NE(image, nullptr);
    int ink = 0;
    for (int y = 2 * z; y < 5 * z; ++y) {
        for (int x = 2 * z; x < 10 * z; ++x) {
            uint32_t argb = 0;
            image->GetPixel(x, y, &argb);
            ink += argb == 0xFFFFFFFFu ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 10) << "white ink of the text";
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
                         ::testing::Values(BarCase{"Zoom8", "ruby-bar.tks", 8}, BarCase{"Zoom16", "ruby-bar.tks", 16}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

}  // namespace
