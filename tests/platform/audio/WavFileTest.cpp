/*
 * Checks WriteWav and ReadWav against each other, against hand-made bytes and against the sox
 * tool. Most tests start from a stereo clip made by Stereo, encode it in memory and read it back,
 * sometimes after cutting or patching the encoded bytes. The reader's tolerance for unusual but
 * valid files is tested apart from its refusals, which must be a WavError with a telling message.
 * The sox test goes through real files in the temporary folder and is skipped where sox is absent.
 */
#include "platform/audio/WavFile.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

namespace {

// The rate is fixed at 48000, which the round trip test relies on. Pass channels of equal length,
// as every caller here does.
WavAudio Stereo(WavSampleFormat format, std::vector<float> left, std::vector<float> right) {
    WavAudio audio;
    audio.sampleRate = 48000;
    audio.format = format;
    audio.channels = {std::move(left), std::move(right)};
    return audio;
}

TEST(WavFile, RoundTripsEveryFormat) {
    struct Case {
        WavSampleFormat format;
        size_t bytesPerSample;
        float step;
        size_t headerBytes;
    };
    // The step is the value of one integer unit and serves as the allowed error; 0 for Float32
    // demands exact equality. The 44 header bytes are 12 for RIFF, 24 for the format chunk and 8
    // for the data chunk's header.
    const Case cases[] = {{WavSampleFormat::Pcm16, 2, 1.0f / 32768, 44},
                          {WavSampleFormat::Pcm24, 3, 1.0f / 8388608, 44},
                          {WavSampleFormat::Pcm32, 4, 1.0f / 2147483648.0f, 44},
                          {WavSampleFormat::Float32, 4, 0, 58}};
    const std::vector<float> left = {0.0f, 0.5f, -0.5f, -1.0f, 0.999f};
    const std::vector<float> right = {0.25f, -0.25f, 0.125f, 0.0f, -0.75f};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        const std::vector<uint8_t> bytes = WriteWav(Stereo(c.format, left, right));
        // Chunks are padded to an even length, which the last term accounts for. Ten samples make
        // it zero in each case: Pcm24 gives 44 + 30 = 74 bytes.
        EXPECT_EQ(bytes.size(), c.headerBytes + 5 * 2 * c.bytesPerSample + ((5 * 2 * c.bytesPerSample) & 1));
        const WavAudio back = ReadWav(bytes.data(), bytes.size());
        EXPECT_EQ(back.sampleRate, 48000u);
        EXPECT_EQ(back.format, c.format);
        ASSERT_EQ(back.channels.size(), 2u);
        ASSERT_EQ(back.FrameCount(), 5u);
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(back.channels[0][i], left[i], c.step);
            EXPECT_NEAR(back.channels[1][i], right[i], c.step);
        }
    }
}

TEST(WavFile, IntegerFormatsSaturateAndSilenceNan) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Full scale 1.0 would scale to 32768, one more than 16 bits hold, so it ends at 32767 just as
    // 2.0 does, while -1.0 is reached exactly. The results are exact in a float, so they can be
    // compared without a tolerance.
    const std::vector<uint8_t> bytes =
        WriteWav(Stereo(WavSampleFormat::Pcm16, {2.0f, -3.0f, nan}, {1.0f, -1.0f, 0.0f}));
    const WavAudio back = ReadWav(bytes.data(), bytes.size());
    EXPECT_EQ(back.channels[0][0], 32767.0f / 32768);
    EXPECT_EQ(back.channels[0][1], -1.0f);
    EXPECT_EQ(back.channels[0][2], 0.0f);
    EXPECT_EQ(back.channels[1][0], 32767.0f / 32768);
}

// A WAVE file as other tools write it: an extensible 24-bit format, a list
// chunk of odd length before the data, and a RIFF size left at zero.
TEST(WavFile, ReadsWhatOtherWritersProduce) {
    std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    const auto put = [&](std::initializer_list<int> values) {
        for (int v : values)
            bytes.push_back(static_cast<uint8_t>(v));
    };
    // The rate is little-endian: 0x44, 0xAC is 0xAC44, or 44100. One channel of 24 bits gives the
    // block size of 3.
    put({'f', 'm', 't', ' ', 40, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 3, 0, 24, 0});
    put({22, 0, 24, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    // The length says 3, yet a fourth byte follows as padding. A reader that skips only three
    // would look for the data chunk one byte too early.
    put({'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    // Nine bytes are three mono frames. The first is 0x400000, and 4194304 / 8388608 = 0.5; the
    // last is 0xFFFFFF, which is -1 once the sign is extended. The file ends on this odd length
    // without a padding byte.
    put({'d', 'a', 't', 'a', 9, 0, 0, 0, 0, 0, 0x40, 0, 0, 0xC0, 0xFF, 0xFF, 0xFF});
    const WavAudio audio = ReadWav(bytes.data(), bytes.size());
    EXPECT_EQ(audio.sampleRate, 44100u);
    EXPECT_EQ(audio.format, WavSampleFormat::Pcm24);
    ASSERT_EQ(audio.FrameCount(), 3u);
    EXPECT_EQ(audio.channels[0][0], 0.5f);
    EXPECT_EQ(audio.channels[0][1], -0.5f);
    EXPECT_EQ(audio.channels[0][2], -1.0f / 8388608);
}

TEST(WavFile, TruncatedDataKeepsWholeFrames) {
    const std::vector<uint8_t> bytes = WriteWav(Stereo(WavSampleFormat::Pcm16, {0.5f, 0.5f, 0.5f}, {0, 0, 0}));
    // Three stereo 16-bit frames take 12 bytes. Without the last 3, 9 remain: two whole frames and
    // one stray byte that must be dropped, although the data chunk still claims 12.
    EXPECT_EQ(ReadWav(bytes.data(), bytes.size() - 3).FrameCount(), 2u);
}

TEST(WavFile, RejectsWhatItCannotRead) {
    const std::vector<uint8_t> good = WriteWav(Stereo(WavSampleFormat::Pcm16, {0.5f}, {0.5f}));
    struct Case {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Each entry overwrites a few bytes of a good file at a fixed offset, which holds only while
    // Pcm16 is written with the plain 44-byte header. A block size of 3, for example, contradicts
    // two channels of 2 bytes each.
    const Case cases[] = {
        {"not riff", 0, {'R', 'I', 'F', 'X'}, "not a RIFF WAVE file"},
        {"8 bits", 34, {8, 0}, "unsupported sample format"},
        {"no channels", 22, {0, 0}, "bad channel count"},
        {"bad alignment", 32, {3, 0}, "block alignment"},
        {"rate 0", 24, {0, 0, 0, 0}, "sample rate 0"},
        {"format too short", 16, {8, 0, 0, 0}, "format chunk too short"},
        {"no data", 36, {'d', 'a', 't', 'b'}, "no data chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + c.offset, c.bytes.data(), c.bytes.size());
        // EXPECT_THROW would not show the message, so the error is caught by hand. Only part of
        // the text has to match, which leaves room for added detail.
        try {
            ReadWav(bytes.data(), bytes.size());
            ADD_FAILURE() << "accepted";
        } catch (const WavError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

// sox is the outside judge of what we write.
TEST(WavFile, SoxReadsWhatWeWrite) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    const std::string dir = ::testing::TempDir();
    for (const char* name : {"s16", "s24", "f32"}) {
        SCOPED_TRACE(name);
        WavSampleFormat format;
        ASSERT_TRUE(ParseWavSampleFormat(name, format));
        WavAudio audio = Stereo(format, std::vector<float>(4800, 0.5f), std::vector<float>(4800, -0.25f));
        const std::string path = dir + "/sox-" + name + ".wav";
        WriteWavFile(path, audio);
        // The stat effect reports on standard error, hence the redirection. WARN must stay in the
        // grep pattern, or the check that no warning appeared would pass without meaning anything.
        const std::string command = "sox " + path + " -n stat 2>&1 | grep -E 'WARN|Samples read|Maximum amplitude'";
        std::string output;
        ASSERT_GE(CaptureCommand(command, output), 0);
        // sox counts samples over both channels: 2 * 4800 = 9600. The maximum amplitude of 0.5
        // comes from the left channel.
        EXPECT_NE(output.find("9600"), std::string::npos) << output;
        EXPECT_NE(output.find("0.5"), std::string::npos) << output;
        EXPECT_EQ(output.find("WARN"), std::string::npos) << output;
        std::filesystem::remove(path);
    }
    WavSampleFormat format;
    EXPECT_FALSE(ParseWavSampleFormat("u8", format));
}

}  // namespace
