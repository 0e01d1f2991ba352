/*
 * Walks the RIFF chunks for a sampler chunk and reads just its loop count and first loop record
 * through the ByteSource. A chunk that is too short or counts no loops is passed over and the walk
 * goes on, while a short read ends the search with false.
 */
#include "platform/audio/WavLoopPoints.h"

#include "platform/audio/ByteSource.h"
#include "platform/audio/RiffChunks.h"

namespace {

// Seven fields before the loop count, the count, the sampler-data size.
constexpr uint64_t kLoopCountOffset = 28;
constexpr uint64_t kFirstLoopOffset = 36;
// Identifier, type, start, end, fraction, play count.
constexpr uint64_t kLoopBytes = 24;

}  // namespace

bool ReadWavLoop(ByteSource& source, WavLoop& loop) {
    RiffReader riff(source);
    if (!riff.Begin("WAVE"))
        return false;
    RiffChunk chunk;
    while (riff.Next(chunk)) {
        if (!chunk.Is("smpl") || chunk.present < kFirstLoopOffset + kLoopBytes)
            continue;
        uint8_t count[4];
        if (source.ReadAt(chunk.offset + kLoopCountOffset, count, sizeof count) != sizeof count)
            return false;
        if (RiffRead32(count) == 0)
            continue;
        uint8_t first[kLoopBytes];
        if (source.ReadAt(chunk.offset + kFirstLoopOffset, first, sizeof first) != sizeof first)
            return false;
        loop.type = static_cast<int32_t>(RiffRead32(first + 4));
        loop.start = static_cast<int32_t>(RiffRead32(first + 8));
        // The stored end is the loop's last sample, so 99 becomes 100. Adding in unsigned
        // arithmetic makes the largest value wrap instead of overflowing.
        loop.end = static_cast<int32_t>(RiffRead32(first + 12) + 1u);
        return true;
    }
    return false;
}

bool ReadWavLoopFile(const std::string& nativePath, WavLoop& loop) {
    std::unique_ptr<FileByteSource> source = FileByteSource::Open(nativePath);
    return source && ReadWavLoop(*source, loop);
}
