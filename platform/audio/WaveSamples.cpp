/*
 * Converts single samples from stored form to float and runs of floats back to packed bytes.
 * Decoding picks its scale by tag and bit width; encoding goes by format code, with the integer
 * codes passing through Saturate before they are cast.
 */
#include "platform/audio/WaveSamples.h"

#include <cmath>
#include <cstring>

namespace {

// The scaled value truncated and held to [lowest, highest].
double Saturate(double scaled, double lowest, double highest) {
    // Comparisons with NaN are false, so it would slip past both limits into an undefined cast.
    if (std::isnan(scaled))
        return 0.0;
    const double whole = std::trunc(scaled);
    return whole < lowest ? lowest : whole > highest ? highest
                                                     : whole;
}

int32_t ToInt32(float value) {
    // Scaled in double because 2147483647 has no exact float: 1.0 gives 2147483648, held to
    // 2147483647.
    return static_cast<int32_t>(Saturate(static_cast<double>(value) * 2147483648.0, -2147483648.0, 2147483647.0));
}

}  // namespace

float DecodeWaveSlot(uint32_t slot, uint16_t tag, uint16_t bits) {
    // The float tag decides alone; bits is not consulted.
    if (tag == kWaveTagFloat) {
        float value;
        std::memcpy(&value, &slot, sizeof value);
        return value;
    }
    switch (bits) {
        case 8:
            // Unsigned samples centre on 128: 0 gives -1, 128 gives 0 and 255 gives 0.9921875.
            return static_cast<float>(slot) * 0.0078125f - 1.0f;
        case 16:
            return static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(slot))) * (1.0f / 32768.0f);
        case 24:
            // The shift drops the slot's top byte and puts the sample's sign in bit 31, so the
            // 32-bit scale applies: 0x400000 becomes 0x40000000, or 0.5.
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(slot << 8)) * (1.0 / 2147483648.0));
        // Takes 32 bits and any width not listed above.
        default:
            return static_cast<float>(static_cast<double>(static_cast<int32_t>(slot)) * (1.0 / 2147483648.0));
    }
}

bool GetWaveCode(int code, WaveCode& format) {
    static constexpr WaveCode kCodes[] = {{kWaveTagPcm, 8}, {kWaveTagPcm, 16}, {kWaveTagPcm, 24}, {kWaveTagPcm, 32}, {kWaveTagFloat, 32}};
    if (code < 0 || code > 4)
        return false;
    format = kCodes[code];
    return true;
}

void EncodeWaveSamples(int code, const float* values, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) {
        const float value = values[i];
        switch (code) {
            case 0: {
                // Silence is 128; the sum is formed in single precision.
                const float scaled = std::isnan(value) ? 128.0f : (value + 1.0f) * 128.0f;
                *out++ = static_cast<uint8_t>(Saturate(scaled, 0.0, 255.0));
                break;
            }
            case 1: {
                const auto sample = static_cast<int16_t>(Saturate(value * 32768.0f, -32768.0, 32767.0));
                const auto bits = static_cast<uint16_t>(sample);
                *out++ = static_cast<uint8_t>(bits);
                *out++ = static_cast<uint8_t>(bits >> 8);
                break;
            }
            case 2: {
                // The 24-bit sample is the upper three bytes of the 32-bit one; the lowest byte is
                // left out.
                const auto bits = static_cast<uint32_t>(ToInt32(value));
                *out++ = static_cast<uint8_t>(bits >> 8);
                *out++ = static_cast<uint8_t>(bits >> 16);
                *out++ = static_cast<uint8_t>(bits >> 24);
                break;
            }
            case 3: {
                const auto bits = static_cast<uint32_t>(ToInt32(value));
                for (int k = 0; k < 4; ++k)
                    *out++ = static_cast<uint8_t>(bits >> (8 * k));
                break;
            }
            case 4:
                std::memcpy(out, &value, sizeof value);
                out += sizeof value;
                break;
            // An unknown code writes nothing.
            default:
                return;
        }
    }
}
