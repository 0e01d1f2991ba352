// libvlc's callbacks of the media inputs with arbitrary arguments: audio
// packets (channels, sample counts, byte sizes) against the lent buffer and
// the receive ring, block preparations of any length, and video formats
// against the buffers. Nothing is read or written outside what was lent or
// allocated, and every size stays within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "components/x86only/media/VlcAudioStreamIn.h"
#include "components/x86only/media/VlcVideoStreamIn.h"
#include "engine/SyncEvent.h"
#include "platform/win/RunLoop.h"

namespace {

template <typename T>
T Take(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Audio = CInstVlcAudioStreamIn;
    using Video = CInstVlcVideoStreamIn;
    // Posted events are drained here, never by a timer of another thread.
    ManualMode manual;
    auto* audio = new Audio(603, nullptr, nullptr, 0, 0);
    audio->Ring().Resize(Audio::kMinRingFrames);
    VideoSizeProbe probe;
    for (size_t at = 0; at + 9 <= size; at += 9) {
        const uint8_t op = data[at] % 5;
        const uint32_t a = Take<uint32_t>(data + at + 1);
        const uint32_t b = Take<uint32_t>(data + at + 5);
        switch (op) {
            case 0:
                audio->Ring().Resize(Audio::kMinRingFrames + static_cast<int32_t>(a % 50000));
                break;
            case 1: {
                uint8_t* buffer = nullptr;
                const size_t lent = a % (size_t{1} << 25);
                Audio::PrerenderCallback(audio, &buffer, lent);
                const unsigned channels = b & 0xff;
                const unsigned bits = (b >> 8) & 0x1f;
                const unsigned samples = b >> 13;
                const size_t bytes = (b & 1) ? lent : static_cast<size_t>(a >> 3);
                Audio::PostrenderCallback(audio, (b & 2) ? buffer : nullptr, channels, 44100, samples, bits, bytes, 0);
                if (audio->Ring().Filled() >= audio->Ring().Length())
                    std::abort();
                break;
            }
            case 2:
                audio->OnBlockStart(static_cast<int32_t>(a));
                break;
            case 3: {
                int width = 0;
                int height = 0;
                Video::ScaledSize(static_cast<int>(a), static_cast<int>(b), width, height);
                if (width < 1 || width > Video::kMaxWidth || height < 1 || height > Video::kMaxHeight)
                    std::abort();
                if (Video::IsAcceptedProbeSize(static_cast<int>(a), static_cast<int>(b)) &&
                    (static_cast<int>(a) > Video::kMaxProbedSide || static_cast<int>(b) > Video::kMaxProbedSide))
                    std::abort();
                break;
            }
            case 4: {
                // Formats up to 16384 a side are lent a frame; keep the fuzzed sides small enough to allocate.
                unsigned width = a % 20000;
                unsigned height = b % 20000;
                if (static_cast<uint64_t>(width) * height > (uint64_t{1} << 22))
                    height = 1;
                char chroma[5] = {};
                unsigned pitches[3] = {};
                unsigned lines[3] = {};
                void* opaque = &probe;
                const unsigned pictures = VideoSizeProbe::FormatSetup(&opaque, chroma, &width, &height, pitches, lines);
                if (pictures != 0) {
                    void* planes[3] = {};
                    VideoSizeProbe::LendFrame(&probe, planes);
                    if (probe.LentBytes() < static_cast<size_t>(pitches[0]) * lines[0] || planes[0] == nullptr)
                        std::abort();
                    std::memset(planes[0], 0xff, static_cast<size_t>(pitches[0]) * lines[0]);
                }
                break;
            }
            default:
                break;
        }
    }
    delete audio;
    DispatchSyncEvents();
    return 0;
}
