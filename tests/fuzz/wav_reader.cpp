// WAVE files come from users: reading must fail cleanly or give channels of
// one length that write back and read again to the same samples.
#include "platform/audio/WavFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WavAudio audio;
    try {
        audio = ReadWav(data, size);
    } catch (const WavError&) {
        return 0;
    }
    for (const auto& channel : audio.channels) {
        if (channel.size() != audio.FrameCount())
            std::abort();
    }
    if (audio.format != WavSampleFormat::Float32 || audio.FrameCount() == 0)
        return 0;
    const std::vector<uint8_t> bytes = WriteWav(audio);
    const WavAudio back = ReadWav(bytes.data(), bytes.size());
    for (size_t c = 0; c < audio.channels.size(); ++c) {
        if (std::memcmp(back.channels[c].data(), audio.channels[c].data(), audio.FrameCount() * sizeof(float)) != 0)
            std::abort();
    }
    return 0;
}
