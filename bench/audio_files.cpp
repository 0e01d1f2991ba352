// OpenAudioFileReader + ReadAll of 10-second files: 16-bit, 24-bit and float
// WAV written by our writer, and MP3 that lame makes from the 16-bit one
// when lame is installed. Items are values (samples of one channel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "components/midi/AudioFileReaders.h"
#include "components/midi/WaveFileWriter.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kSeconds = 10;

std::string Folder() {
    static const std::string folder = [] {
        std::string pattern = "/tmp/bench_audio_files_XXXXXX";
        return std::string(::mkdtemp(pattern.data()) != nullptr ? pattern.c_str() : "/tmp");
    }();
    return folder;
}

// The file for a format code (4 float), or "mp3"; made once.
std::string File(int code) {
    const std::string wav = Folder() + "/tone_" + std::to_string(code < 0 ? 1 : code) + ".wav";
    if (::access(wav.c_str(), R_OK) != 0) {
        std::vector<float> values(static_cast<size_t>(kRate) * kSeconds * kChannels);
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
        CWaveFileWriter writer;
        writer.Open(wav.c_str(), code < 0 ? 1 : code, kRate, kChannels);
        writer.Write(values.data(), static_cast<uint32_t>(values.size()));
        writer.Close();
    }
    if (code >= 0)
        return wav;
    const std::string mp3 = Folder() + "/tone.mp3";
    if (::access(mp3.c_str(), R_OK) != 0)
        std::system(("lame --quiet -t '" + wav + "' '" + mp3 + "' 2>/dev/null").c_str());
    return mp3;
}

void ReadWhole(benchmark::State& state) {
    const std::string path = File(static_cast<int>(state.range(0)));
    uint64_t values = 0;
    for (auto _ : state) {
        std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader = AudioFile::OpenAudioFileReader(path.c_str());
        if (!reader) {
            state.SkipWithError("no reader");
            return;
        }
        SampleBuffer buffer;
        values += reader->ReadAll(buffer, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(buffer.GetData());
    }
    state.SetItemsProcessed(static_cast<int64_t>(values));
}

}  // namespace

// 1 16-bit, 2 24-bit, 4 float, -1 MP3.
BENCHMARK(ReadWhole)->Arg(1)->Arg(2)->Arg(4)->Arg(-1)->Unit(benchmark::kMillisecond);
