// The audio file readers and the writer for tests/oracles/audio_files_sox.py:
//   read PATH                               our values as raw 32-bit floats
//   write CODE RATE CHANNELS IN.f32 OUT.wav  the floats written by CWaveFileWriter
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/midi/AudioFileReaders.h"
#include "components/midi/WaveFileWriter.h"

namespace {

// Exit codes: 2 when no reader opens the file, 3 when the values cannot all be written, 0
// otherwise.
int Read(const char* path) {
    std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader = AudioFile::OpenAudioFileReader(path);
    if (!reader)
        return 2;
    SampleBuffer buffer;
    // The count asked for is the largest uint32_t, so the file's own length sets the limit.
    const uint32_t count = reader->ReadAll(buffer, 0xFFFFFFFFu);
    // Channels, rate and count go to stderr because stdout carries nothing but the raw floats.
    std::fprintf(stderr, "%d %d %u\n", reader->GetChannels(), reader->GetSampleRate(), count);
    if (count > 0 && std::fwrite(buffer.GetFloats(), sizeof(float), count, stdout) != count)
        return 3;
    return 0;
}

// Exit codes tell the step that failed: 2 for opening, 3 for writing the samples, 4 for closing.
int Write(int code, int rate, int channels, const char* in, const char* out) {
    std::ifstream file(in, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    // Only whole floats count: 10 input bytes give 2 values and the last 2 bytes are dropped.
    std::vector<float> values(bytes.size() / sizeof(float));
    std::copy(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(values.size() * sizeof(float)),
              reinterpret_cast<char*>(values.data()));
    CWaveFileWriter writer;
    if (!writer.Open(out, code, rate, channels))
        return 2;
    // The count is of single values over all channels, not of frames.
    if (!writer.Write(values.data(), static_cast<uint32_t>(values.size())))
        return 3;
    return writer.Close() ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "read" && argc == 3)
        return Read(argv[2]);
    if (mode == "write" && argc == 7)
        return Write(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    std::fprintf(stderr, "usage: read PATH | write CODE RATE CHANNELS IN.f32 OUT.wav\n");
    return 1;
}
