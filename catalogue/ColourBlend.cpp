/*
 * Mixes two ARGB colours byte by byte, alpha included.
 */
#include "catalogue/ColourBlend.h"

#include <algorithm>
#include <cmath>

Gdiplus::ARGB LerpColour(Gdiplus::ARGB a, Gdiplus::ARGB b, float t) {
    Gdiplus::ARGB result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xff);
        const float to = static_cast<float>((b >> shift) & 0xff);
        // From 0 to 255 at t = 0.5 this gives 127.5, which the cast below cuts to 127.
        float channel = from + (to - from) * t;
        // NaN and out-of-range values clamp instead of converting unchecked.
        channel = std::isnan(channel) ? 0.0f : std::clamp(channel, 0.0f, 255.0f);
        result |= static_cast<Gdiplus::ARGB>(channel) << shift;
    }
    return result;
}
