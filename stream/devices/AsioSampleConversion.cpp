/*
 * Turns tightly packed driver samples into floats and floats back into driver samples, with one
 * loop per sample type. Little-endian 16-, 24- and 32-bit integers are scaled and 32-bit floats
 * are copied as they stand. For the remaining types the input side delivers zeros, while the
 * output side zeroes the buffer at the width of the type where it knows one.
 */
#include "stream/devices/AsioSampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/AudioDriver.h"

namespace {

// The factors keep the driver's rounding: just under half a step above full
// scale, so that +1.0 truncates to the largest sample.
constexpr double kInt16Scale = 32767.49999;
// This factor is 2^23 - 1, which a float holds exactly, so +1.0 and -1.0 become 8388607 and
// -8388607.
constexpr float kInt24Scale = 8388607.0f;
constexpr double kInt32Scale = 2147483647.49999;

float Saturated(float value) {
    // NaN is tested first because clamp would pass it on, and casting NaN to an integer is
    // undefined.
    if (std::isnan(value)) return 0.0f;
    return std::clamp(value, -1.0f, 1.0f);
}

void ZeroFrames(void* samples, int32_t bytesPerFrame, int32_t frames) {
    std::memset(samples, 0, static_cast<size_t>(bytesPerFrame) * frames);
}

}  // namespace

void AsioConvertInput(float* floats, const void* samples, int32_t sampleType, int32_t frames) {
    const auto* bytes = static_cast<const uint8_t*>(samples);
    switch (sampleType) {
        case AudioSampleType::kInt16LSB:
            for (int32_t i = 0; i < frames; ++i) {
                int16_t sample;
                std::memcpy(&sample, bytes + 2 * i, 2);
                // Division by 2^15 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
                floats[i] = static_cast<float>(sample) * 0x1p-15f;
            }
            break;
        case AudioSampleType::kInt24LSB:
            for (int32_t i = 0; i < frames; ++i) {
                const uint8_t* at = bytes + 3 * i;
                // The three bytes go into the top 24 bits, so that the sign bit lands in bit 31.
                // FF FF FF becomes 0xFFFFFF00, which is -256, and the factor 2^-8 below brings it
                // back to -1.
                const uint32_t bits = (uint32_t{at[0]} << 8) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 24);
                floats[i] = static_cast<float>(static_cast<int32_t>(bits)) * 0x1p-8f * 0x1p-23f;
            }
            break;
        case AudioSampleType::kInt32LSB:
            for (int32_t i = 0; i < frames; ++i) {
                int32_t sample;
                std::memcpy(&sample, bytes + 4 * i, 4);
                floats[i] = static_cast<float>(static_cast<double>(sample) * 0x1p-31);
            }
            break;
        case AudioSampleType::kFloat32LSB:
            std::memcpy(floats, samples, static_cast<size_t>(frames) * sizeof(float));
            break;
        default:
            std::fill_n(floats, frames, 0.0f);
            break;
    }
}

void AsioConvertOutput(const float* floats, void* samples, int32_t sampleType, int32_t frames) {
    auto* bytes = static_cast<uint8_t*>(samples);
    switch (sampleType) {
        case AudioSampleType::kInt16LSB:
            for (int32_t i = 0; i < frames; ++i) {
                const auto sample = static_cast<int16_t>(static_cast<double>(Saturated(floats[i])) * kInt16Scale);
                std::memcpy(bytes + 2 * i, &sample, 2);
            }
            break;
        case AudioSampleType::kInt24LSB:
            for (int32_t i = 0; i < frames; ++i) {
                const auto sample = static_cast<int32_t>(Saturated(floats[i]) * kInt24Scale);
                uint8_t* at = bytes + 3 * i;
                // The low byte goes first. The bits above 23 that are dropped are copies of the
                // sign.
                at[0] = static_cast<uint8_t>(sample);
                at[1] = static_cast<uint8_t>(sample >> 8);
                at[2] = static_cast<uint8_t>(sample >> 16);
            }
            break;
        case AudioSampleType::kInt32LSB:
            for (int32_t i = 0; i < frames; ++i) {
                // The product needs a double: as a float the factor would round up to 2^31, which
                // an int32_t cannot hold.
                const auto sample = static_cast<int32_t>(static_cast<double>(Saturated(floats[i])) * kInt32Scale);
                std::memcpy(bytes + 4 * i, &sample, 4);
            }
            break;
        case AudioSampleType::kFloat32LSB:
            std::memcpy(samples, floats, static_cast<size_t>(frames) * sizeof(float));
            break;
        case AudioSampleType::kInt16MSB:
            ZeroFrames(samples, 2, frames);
            break;
        case AudioSampleType::kInt24MSB:
            ZeroFrames(samples, 3, frames);
            break;
        case AudioSampleType::kFloat64MSB:
        case AudioSampleType::kFloat64LSB:
            ZeroFrames(samples, 8, frames);
            break;
        default:
            // The 32-bit big-endian and padded forms are zeroed; anything else is left alone.
            if (AudioSampleType::BytesPerSample(sampleType) == 4) ZeroFrames(samples, 4, frames);
            break;
    }
}
