// The first loop of a WAV file's sampler chunk ("smpl"), for sample players
// that take their loop points from the file. Only the RIFF header and the
// chunk walk are read; the loop count is bounded by the chunk's size.
#pragma once

#include <cstdint>
#include <string>

class ByteSource;

struct WavLoop {
    int32_t type = 0;
    int32_t start = 0;
    // One past the last sample of the loop.
    int32_t end = 0;
};

// True when a "smpl" chunk with at least one whole loop was found.
bool ReadWavLoop(ByteSource& source, WavLoop& loop);
// The same for a file; false when it is no regular file that can be read.
bool ReadWavLoopFile(const std::string& nativePath, WavLoop& loop);
