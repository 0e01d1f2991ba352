// What the Ruby bar panel shows, read at named places by
// tests/oracles/pixels.py: the gradient, the round rectangle's outline, the
// turned, half-transparent bitmap and the top of the bar at the level of the
// preset float "Level"; the text's ink is counted here.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/gdiplus/Gdiplus.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace ruby_bar {

// The pixel as pixels.py reads it.
inline uint32_t Probe(const std::string& png, int x, int y) {
    std::string output;
    EXPECT_EQ(CaptureCommand("/usr/bin/python3 " + SourcePath("tests/oracles/pixels.py").string() + " probe " + png +
                                 " " + std::to_string(x) + " " + std::to_string(y),
                             output),
              0)
        << output;
    return static_cast<uint32_t>(std::stoul(output, nullptr, 16));
}

inline int Channel(uint32_t argb, int shift) { return static_cast<int>((argb >> shift) & 0xFF); }

// The panel's picture at zoom z with the bar at the level.
inline void ExpectPanel(const std::string& png, int z, float level) {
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
    // The bar, 4 units wide at x 24, stands on the bottom edge; its top row
    // is where the level puts it in the 20-unit view.
    const int top = static_cast<int>((20.0f - 20.0f * level) * static_cast<float>(z));
    EXPECT_EQ(Probe(png, 26 * z, top), 0xFFFF0000u) << "the bar's top row";
    EXPECT_EQ(Probe(png, 26 * z, 20 * z - 1), 0xFFFF0000u) << "the bar's foot";
    EXPECT_NE(Probe(png, 26 * z, top - 1), 0xFFFF0000u) << "above the bar";
}

}  // namespace ruby_bar
