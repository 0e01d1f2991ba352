// Ruby components in a rendered schematic: tessark-render draws the sheet of
// ruby-symbols.tks at zoom 8 and 16, and tests/oracles/pixels.py checks the
// bodies, the code area, the panel texts, the watch separator, the scrollbar
// thumb, the ON/OFF tab, the "+" button and the error outline at the scaled
// positions.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// Every component is 20 x 14 units; see tessark-ruby-fixtures.
constexpr float W = 20.0f;
constexpr float H = 14.0f;

struct Origin {
    float x;
    float y;
};
constexpr Origin kError{2, 4};
constexpr Origin kResult{30, 4};
constexpr Origin kWatches{58, 4};
constexpr Origin kScrolled{2, 24};
constexpr Origin kHalted{30, 24};

class RubySymbolsRender : public ::testing::TestWithParam<int> {
protected:
    int Px(float units) const { return static_cast<int>(std::floor(units * static_cast<float>(GetParam()))); }

    // A rectangle in units, as pixels.
    std::string Rect(float x, float y, float w, float h) const {
        std::ostringstream text;
        text << Px(x) << ' ' << Px(y) << ' ' << Px(x + w) - Px(x) << ' ' << Px(y + h) - Px(y);
        return text.str();
    }
    std::string Point(float x, float y) const { return std::to_string(Px(x)) + " " + std::to_string(Px(y)); }
};

TEST_P(RubySymbolsRender, SymbolsShowTheirTexts) {
    const int zoom = GetParam();
    TemporaryFolder folder;
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-ruby-fixtures/tessark-ruby-fixtures") + " --out " +
                                folder.Path("").string(),
                            output),
              0)
        << output;
    const std::string png = folder.Path("sheet.png").string();
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-render/tessark-render") + " " +
                                folder.Path("ruby-symbols.tks").string() + " --run-mode 0 --zoom " +
                                std::to_string(zoom) + " --size " + std::to_string(84 * zoom) + "x" +
                                std::to_string(42 * zoom) + " --out " + png,
                            output),
              0)
        << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;

    const int many = 1 << 20;
    const int line = std::max(1, zoom / 8);
    std::ofstream figures(folder.Path("figures.txt"));
    for (const Origin o : {kError, kResult, kWatches, kScrolled}) {
        figures << "near " << Point(o.x + 0.5f, o.y + 3.0f) << " FF600000 FF600000 0 running body\n"
                << "near " << Point(W + o.x - 1.5f, H + o.y - 0.3f) << " FF600000 FF600000 0 ON/OFF tab\n"
                << "count " << Rect(W + o.x - 1.5f, H + o.y - 1.5f, 2.4f, 1.3f) << " FFFFFFFF 100 6 " << many
                << " tab text\n"
                << "near " << Point(W + o.x - 1.8f, o.y + 0.525f) << " FF600000 FF600000 0 plus button\n"
                << "near " << Point(W + o.x - 1.3f, o.y + 0.425f) << " FFFFFFFF FFFFFFFF 8 plus sign\n"
                << "area " << Rect(o.x + 12.0f, o.y + 1.0f, 1.0f, 1.0f) << " FFFFFFFF code area\n";
    }
    figures << "near " << Point(kHalted.x + 0.5f, kHalted.y + 3.0f) << " FF606060 FF606060 0 halted body\n"
            << "near " << Point(W + kHalted.x - 1.5f, H + kHalted.y - 0.3f) << " FF606060 FF606060 0 OFF tab\n"
            << "count " << Rect(W + kHalted.x - 1.5f, H + kHalted.y - 1.5f, 2.4f, 1.3f) << " FFFFFFFF 100 6 " << many
            << " OFF text\n";
    // Panel texts: the status in its colour, the result in its own (panels of
    // 6 start 8.5 below the top, their text box 1.25 lower).
    figures << "count " << Rect(kError.x + 1.5f, kError.y + 9.5f, 13.5f, 2.5f) << " FF600000 60 20 " << many
            << " status text\n"
            << "count " << Rect(kResult.x + 1.5f, kResult.y + 9.5f, 13.5f, 2.5f) << " FF404040 60 20 " << many
            << " result text\n"
            << "count " << Rect(kResult.x + 1.5f, kResult.y + 9.5f, 13.5f, 2.5f) << " FF600000 30 0 0"
            << " no status colour in a result\n"
            << "count " << Rect(kHalted.x + 1.5f, kHalted.y + 9.0f, 15.0f, 4.9f) << " FF404040 40 0 0"
            << " a halted panel shows no result\n";
    // The error outline: red hatching on the body's edge, only with an error.
    figures << "count " << Rect(kError.x + 2.0f, kError.y - 0.55f, 16.0f, 0.3f) << " FFC81414 8 " << 4 * line << ' '
            << many << " error outline\n"
            << "count " << Rect(kResult.x + 2.0f, kResult.y - 0.55f, 16.0f, 0.3f) << " FFC81414 8 0 0"
            << " no outline without an error\n";
    // Watches under a result: the separator line, then the entries.
    figures << "count " << Rect(kWatches.x + 1.0f, kWatches.y + 6.5f, 20.0f, 7.5f) << " FFE0E0E0 0 " << 12 * zoom
            << ' ' << 3 * 20 * zoom * line << " watch separator\n"
            << "count " << Rect(kWatches.x + 1.5f, kWatches.y + 11.0f, 15.0f, 2.5f) << " FF404040 60 20 " << many
            << " watch entries\n";
    // The thumb of a panel of 5 with more text: at the top of the track, at
    // the right of the panel; none where the text fits.
    figures << "near " << Point(kScrolled.x + 20.25f, kScrolled.y + 9.8f) << " 80000000 FFFFFFFF 4 scrollbar thumb\n"
            << "near " << Point(kResult.x + 20.25f, kResult.y + 8.8f) << " FFFFFFFF FFFFFFFF 0 no thumb\n";
    figures.close();
    ASSERT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " check " +
                                 folder.Path("figures.txt").string() + " " + png,
                             output),
              0)
        << output;
}

INSTANTIATE_TEST_SUITE_P(Zooms, RubySymbolsRender, ::testing::Values(8, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Zoom" + std::to_string(info.param);
                         });

}  // namespace
