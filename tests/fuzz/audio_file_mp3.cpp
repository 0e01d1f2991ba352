// MP3 files come from users: any bytes open or fail cleanly, and what reads
// is whole 16-bit values in the stream's channel layout.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "components/midi/AudioFileReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = ::memfd_create("fuzz-mp3", 0);
    if (fd < 0)
        return 0;
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) {
        ::close(fd);
        return 0;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    AudioFile::CMP3FileReader reader;
    if (reader.Open(path.c_str())) {
        if (reader.GetChannels() < 1 || reader.GetChannels() > 2)
            std::abort();
        SampleBuffer buffer;
        const uint32_t count = reader.ReadAll(buffer, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < count; ++i) {
            const float value = buffer.GetFloats()[i];
            if (!(value >= -1.0f && value < 1.0f))
                std::abort();
        }
    }
    ::close(fd);
    return 0;
}
