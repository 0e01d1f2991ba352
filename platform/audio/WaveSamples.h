// The sample conversions of the wave reader and writer. Read samples arrive
// in 4-byte slots, the stored bytes little-endian in the low bytes; written
// samples are packed by format code. docs/audio-files.md has the tables.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kWaveTagPcm = 1;
inline constexpr uint16_t kWaveTagFloat = 3;

// One slot to float by the format tag and bits per sample.
float DecodeWaveSlot(uint32_t slot, uint16_t tag, uint16_t bits);

// The writer's format codes: 0 unsigned 8-bit, 1 signed 16-bit, 2 signed
// 24-bit, 3 signed 32-bit, 4 32-bit float.
struct WaveCode {
    uint16_t tag;
    uint16_t bits;
};
// False for a code outside 0..4.
bool GetWaveCode(int code, WaveCode& format);

// Packs count values by the code into out (count x bits / 8 bytes). Integer
// codes truncate the scaled value and saturate to their range; NaN gives
// silence. Floats are stored as they are.
void EncodeWaveSamples(int code, const float* values, size_t count, uint8_t* out);
