// Colour words (ARGB: alpha in the top byte, then red, green, blue) and their
// hue, saturation and value form.
#pragma once

#include <cstdint>

struct HsvValues {
    int32_t hue = 0;         // 0..360
    int32_t saturation = 0;  // 0..255
    int32_t value = 0;       // 0..255
    bool operator==(const HsvValues&) const = default;
};

constexpr uint32_t MakeArgb(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
    return (static_cast<uint32_t>(alpha) & 0xFF) << 24 | (static_cast<uint32_t>(red) & 0xFF) << 16 |
           (static_cast<uint32_t>(green) & 0xFF) << 8 | (static_cast<uint32_t>(blue) & 0xFF);
}

constexpr int32_t ArgbChannel(uint32_t colour, int shift) {
    return static_cast<int32_t>((colour >> shift) & 0xFF);
}

// Alpha is ignored; the value is the largest channel.
HsvValues ColourToHsv(uint32_t colour);
// Always opaque. Hue wraps into 0..360; saturation and value are not clamped,
// and each channel keeps the low 8 bits of its truncated level.
uint32_t HsvToColour(int32_t hue, int32_t saturation, int32_t value);
