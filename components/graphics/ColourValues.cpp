#include "components/graphics/ColourValues.h"

#include <algorithm>

#include "platform/crt/Arithmetic.h"

HsvValues ColourToHsv(uint32_t colour) {
    const double r = ArgbChannel(colour, 16) / 255.0;
    const double g = ArgbChannel(colour, 8) / 255.0;
    const double b = ArgbChannel(colour, 0) / 255.0;
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double d = max - min;
    const double s = max > 0 ? d / max : 0.0;
    double h = 0.0;
    if (d > 0) {
        if (max == r)
            h = (g - b) / d;
        else if (max == g)
            h = (b - r) / d + 2;
        else
            h = (r - g) / d + 4;
        h *= 60;
        while (h < 0)
            h += 360;
        while (h > 360)
            h -= 360;
    }
    return {DoubleToInt32(h + 0.5), DoubleToInt32(s * 255 + 0.5), DoubleToInt32(max * 255 + 0.5)};
}

namespace {

// A level of any size keeps its low byte; one beyond the 32-bit range gets
// the helper's defined answer, whose low byte is 0.
int32_t ChannelLevel(float weight, float s, float v) {
    const float level = (std::min(weight, 1.0f) * s + (1 - s)) * v * 255;
    return FloatToInt32(level) & 0xFF;
}

}  // namespace

uint32_t HsvToColour(int32_t hue, int32_t saturation, int32_t value) {
    const float s = static_cast<float>(saturation) / 255;
    const float v = static_cast<float>(value) / 255;
    // Hues far outside one turn wrap by whole turns first, so the loops below stay short.
    float h = static_cast<float>(hue % 360);
    while (h < 0)
        h += 360;
    while (h > 360)
        h -= 360;
    float r = 0, g = 0, b = 0;
    if (h < 120) {
        r = (120 - h) / 60;
        g = h / 60;
    } else if (h < 240) {
        g = (240 - h) / 60;
        b = (h - 120) / 60;
    } else {
        r = (h - 240) / 60;
        b = (360 - h) / 60;
    }
    return 0xFF000000u | MakeArgb(0, ChannelLevel(r, s, v), ChannelLevel(g, s, v), ChannelLevel(b, s, v));
}
