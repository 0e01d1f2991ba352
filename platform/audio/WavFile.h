#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// RIFF WAVE files: PCM of 16, 24 or 32 bits and 32-bit float, read to and
// written from planar float samples (full scale is +/-1).

class WavError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class WavSampleFormat { Pcm16,
                             Pcm24,
                             Pcm32,
                             Float32 };

struct WavAudio {
    uint32_t sampleRate = 0;
    WavSampleFormat format = WavSampleFormat::Float32;
    std::vector<std::vector<float>> channels;  // all of the same length

    size_t FrameCount() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Throws WavError on anything that is not a WAVE file of a supported format.
// A data chunk that runs past the end of the bytes is cut to whole frames.
WavAudio ReadWav(const uint8_t* data, size_t size);
// A file that cannot be read throws UserFileError (platform/win/UserFile.h).
WavAudio ReadWavFile(const std::string& path);

std::vector<uint8_t> WriteWav(const WavAudio& audio);
// Replaces the file only when the whole of it was written; UserFileError otherwise.
void WriteWavFile(const std::string& path, const WavAudio& audio);

// "f32", "s16", "s24", "s32"; false for anything else.
bool ParseWavSampleFormat(const std::string& text, WavSampleFormat& format);
