// WAV files come from users: a header of any shape opens or fails cleanly,
// and a read never gives more values than the data chunk's bytes hold.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "components/midi/AudioFileReaders.h"
#include "platform/audio/WaveResources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RegisterWaveResource("fuzz-input", "WAVE", std::vector<uint8_t>(data, data + size));
    AudioFile::CWaveFileReader reader;
    if (reader.Open("fuzz-input")) {
        SampleBuffer buffer;
        const uint32_t count = reader.ReadAll(buffer, 0xFFFFFFFFu);
        if (count > size)
            std::abort();
        if (buffer && buffer.GetCapacity() < static_cast<size_t>(count) * sizeof(float))
            std::abort();
        float more[8];
        if (reader.Read(more, 8) != 0)
            std::abort();
    }
    UnregisterWaveResource("fuzz-input", "WAVE");
    return 0;
}
