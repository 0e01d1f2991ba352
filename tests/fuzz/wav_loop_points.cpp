// Sample files named by SFZ instruments come from users: the loop reader
// walks any RIFF bytes without reading past them.
#include <cstdint>

#include "platform/audio/ByteSource.h"
#include "platform/audio/WavLoopPoints.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryByteSource source({data, size});
    WavLoop loop;
    ReadWavLoop(source, loop);
    return 0;
}
