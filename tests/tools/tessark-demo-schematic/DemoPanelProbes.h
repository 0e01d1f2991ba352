// Probes of the demo's editor picture: the background, the title's ink and
// where the knob's value arc ends, computed from the panel's geometry.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "drawing/DrawingHelpers.h"
#include "support/PixelProbe.h"
#include "tools/tessark-demo-schematic/DemoPanel.h"

namespace demo_probes {

constexpr float kZoom = 8.0f;

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(difference) > tolerance)
            return false;
    }
    return true;
}

// The pixel on the arcs' centre line at an angle (degrees, clockwise from east).
inline uint32_t OnArc(const PixelProbe& pixels, float degrees) {
    using namespace DemoPanel;
    const float radius = kArcDiameter / 2 * kZoom;
    const float centreX = (kKnobX + kArcInset + kArcDiameter / 2) * kZoom;
    const float centreY = (kKnobY + kArcInset + kArcDiameter / 2) * kZoom;
    const double radians = degrees * M_PI / 180.0;
    return pixels.At(static_cast<int>(std::lround(centreX + radius * std::cos(radians))),
                     static_cast<int>(std::lround(centreY + radius * std::sin(radians))));
}

// The value arc reaches the end angle and stops there, within 2 pixels of
// arc length either way.
inline void ExpectArcEndsAt(const PixelProbe& pixels, float endDegrees) {
    const float radius = DemoPanel::kArcDiameter / 2 * kZoom;
    const float slack = static_cast<float>(3.0 / radius * 180.0 / M_PI);
    EXPECT_TRUE(Near(OnArc(pixels, endDegrees - slack), DemoPanel::kValueArc, 24))
        << std::hex << OnArc(pixels, endDegrees - slack);
    EXPECT_TRUE(Near(OnArc(pixels, endDegrees + slack), DemoPanel::kTrack, 24))
        << std::hex << OnArc(pixels, endDegrees + slack);
}

inline std::unique_ptr<Gdiplus::Bitmap> LoadPicture(const std::string& path) {
    StartGdiPlus();
    return Gdiplus::Bitmap::FromFile(path);
}

inline void ExpectBackgroundAndTitle(const PixelProbe& pixels) {
    EXPECT_EQ(pixels.At(300, 200), DemoPanel::kBackground);
    EXPECT_EQ(pixels.At(2, 2), DemoPanel::kBackground);
    // The title is centred in its area, 2 to 5 grid units down.
    int ink = 0;
    for (int y = 16; y < 40; ++y)
        for (int x = 100; x < 300; ++x)
            ink += Near(pixels.At(x, y), DemoPanel::kTitleInk, 40) ? 1 : 0;
    EXPECT_GT(ink, 60);
    EXPECT_EQ(pixels.CountOther(DemoPanel::kBackground, 100, 0, 300, 14), 0);
}

}  // namespace demo_probes
