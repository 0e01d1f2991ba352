// A packed plug-in whose Ruby component only has `ready`: the host loads it,
// `ready` runs once the schematic is whole, and its 42 (times a DSP constant
// 1) is every sample from the first; $EXE_PATH is the plug-in's folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/TemporaryFolder.h"
#include "tests/tools/tessark-demo-schematic/DemoPlugin.h"

namespace {

// The samples of a 32-bit float WAV file's data chunk.
std::vector<float> WavFloats(const Bytes& bytes) {
    std::vector<float> samples;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        const bool data = std::memcmp(bytes.data() + at, "data", 4) == 0;
        at += 8;
        if (data) {
            const size_t count = std::min<size_t>(size, bytes.size() - at) / 4;
            samples.resize(count);
            std::memcpy(samples.data(), bytes.data() + at, count * 4);
            break;
        }
        at += size + (size & 1);
    }
    return samples;
}

TEST(RubyReady, APluginsReadyOutputsOnLoadAndSeesItsOwnFolder) {
    TemporaryFolder folder;
    const std::filesystem::path plugins = folder.Path("Plug-ins");
    std::filesystem::create_directories(plugins);
    const std::string plugin = (plugins / "Ready.so").string();
    ASSERT_NO_FATAL_FAILURE(MakeRubyFixturePlugin(folder, "ruby-ready.tks", plugin));

    const std::string wav = folder.Path("ready.wav").string();
    std::string output;
    ASSERT_EQ(RunCollecting(folder,
                            Tool("tools/tessark-host/tessark-host") +
                                " --offline --rate 48000 --block 512 --seconds 0.1 --out " + wav +
                                " --out-format f32 " + plugin,
                            output),
              0)
        << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    const std::vector<float> samples = WavFloats(ReadFileBytes(wav));
    ASSERT_GE(samples.size(), 4800u);
    size_t wrong = 0;
    for (float sample : samples) {
        wrong += sample != 42.0f ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u) << "first sample " << samples.front();

    const Bytes written = ReadFileBytes((plugins / "exe-path.txt").string());
    EXPECT_EQ(std::string(written.begin(), written.end()), plugins.string());
}

}  // namespace
