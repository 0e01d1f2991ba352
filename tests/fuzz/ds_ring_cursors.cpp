// The output space of the looping-ring device under arbitrary cursors and
// clock steps: each input step sets where a scripted device reports its play
// and write cursors and how far the clock moved. Free space never exceeds the
// ring nor goes negative, and the write offset only ever jumps to the write
// cursor, counted as an underflow while output runs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/win/RunLoop.h"
#include "stream/devices/DirectSoundLayer.h"

namespace {

class ScriptedOutput : public ISoundOutputBuffer {
public:
    int32_t Lock(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*) override { return SoundResult::kGeneric; }
    int32_t Unlock(void*, uint32_t, void*, uint32_t) override { return SoundResult::kOk; }
    int32_t Stop() override { return SoundResult::kOk; }
    int32_t Play() override { return SoundResult::kOk; }
    int32_t GetCursors(uint32_t* play, uint32_t* write) override {
        *play = m_play;
        *write = m_write;
        return SoundResult::kOk;
    }
    uint32_t m_play = 0;
    uint32_t m_write = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ManualMode manual;
    DirectSoundBuffers buffers;
    const uint32_t ring = 1024u * (1 + data[0] % 32);
    auto* output = new ScriptedOutput;
    buffers.output.reset(output);
    buffers.outputRingSize = ring;
    buffers.bytesPerFrame = 4;
    buffers.framesPerRing = ring / 4;
    buffers.ticksPerRing = (data[1] % 4 == 0) ? 0 : static_cast<uint64_t>(ring / 4) * 1000 / 44100 + 1;
    buffers.outputRunning = data[1] % 3 != 0;
    buffers.lastPlayTime = PerformanceCounter::Now();
    for (size_t at = 2; at + 5 <= size; at += 5) {
        uint16_t play = 0;
        uint16_t gap = 0;
        std::memcpy(&play, data + at, 2);
        std::memcpy(&gap, data + at + 2, 2);
        output->m_play = play % ring;
        output->m_write = (play + gap) % ring;
        manual.Clock().Advance(data[at + 4]);
        const uint32_t before = buffers.writeOffset;
        const int64_t underflows = buffers.underflows.load();
        const uint32_t empty = buffers.QueryOutputSpace();
        if (empty > ring || buffers.writeOffset >= ring)
            __builtin_trap();
        const bool counted = buffers.underflows.load() != underflows;
        if (counted && (!buffers.outputRunning || buffers.writeOffset != output->m_write))
            __builtin_trap();
        if (buffers.writeOffset != before && buffers.writeOffset != output->m_write)
            __builtin_trap();
        // The layer writes what it was offered, in native blocks.
        buffers.writeOffset = (buffers.writeOffset + empty / 1024 * 1024) % ring;
    }
    buffers.output.reset();
    return 0;
}
