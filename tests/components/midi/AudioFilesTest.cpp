// The WAV and MP3 readers and the WAV writer: the header cases of
// make_fixtures.py as one table, the writer's codes byte by byte, hostile
// headers, and MP3 files that lame makes at test time.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "components/midi/AudioFileReaders.h"
#include "components/midi/WaveFileWriter.h"
#include "platform/audio/ByteSource.h"
#include "platform/audio/Mpg123Decoder.h"
#include "platform/audio/RiffChunks.h"
#include "platform/audio/WaveResources.h"
#include "platform/win/Diagnostics.h"
#include "tests/components/midi/AudioFilesTest.h"

using namespace audiotest;
using AudioFile::CAbstractAudioFileReader;
using AudioFile::OpenAudioFileReader;

namespace {

using Floats = std::vector<float>;

// The result of reading one file to its end. When opened is false the other fields keep their
// defaults. hasBuffer is apart from values because a file with no samples gives a buffer with
// nothing in it, while a format that cannot be read gives no buffer.
struct Whole {
    bool opened = false;
    bool wave = false;
    int channels = 0;
    int rate = 0;
    bool hasBuffer = false;
    Floats values;
};

Whole ReadWhole(const CString& path) {
    Whole whole;
    std::unique_ptr<CAbstractAudioFileReader> reader = OpenAudioFileReader(path);
    if (!reader)
        return whole;
    whole.opened = true;
    // Tells which reader the open function chose, which the base class does not show.
    whole.wave = dynamic_cast<AudioFile::CWaveFileReader*>(reader.get()) != nullptr;
    whole.channels = reader->GetChannels();
    whole.rate = reader->GetSampleRate();
    SampleBuffer buffer;
    const uint32_t count = reader->ReadAll(buffer, 0xFFFFFFFFu);
    whole.hasBuffer = static_cast<bool>(buffer);
    if (buffer)
        whole.values.assign(buffer.GetFloats(), buffer.GetFloats() + count);
    return whole;
}

// The float value of a 16-bit sample: -32768 gives exactly -1, and 32767 gives a little less than
// 1. Dividing by a power of two is exact, so tests may compare with equality.
float S16(int value) {
    return static_cast<float>(value) / 32768.0f;
}

// The bytes of the file's data chunk.
std::vector<uint8_t> DataChunk(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    MemoryByteSource source(bytes);
    RiffReader riff(source);
    RiffChunk chunk;
    if (!riff.Begin("WAVE") || !riff.Find("data", chunk))
        return {};
    // Takes the bytes present, not the size the header states, so the range stays inside the
    // vector even when the header claims more.
    return {bytes.begin() + static_cast<ptrdiff_t>(chunk.offset),
            bytes.begin() + static_cast<ptrdiff_t>(chunk.offset + chunk.present)};
}

}  // namespace

TEST(AudioFileReaders, HeaderCases) {
    struct Case {
        const char* name;
        bool opens;
        int channels;
        int rate;
        // None: ReadAll gives no buffer.
        std::optional<Floats> values;
    };
    // Three outcomes are kept apart: the open is refused, the file opens but gives no buffer (f64,
    // i64, bits4), and the file opens with values, possibly none (empty_data). The expected floats
    // are exact: in u8.wav the bytes 0, 128 and 255 less 128, over 128, give -1, 0 and 127 / 128 =
    // 0.9921875.
    const Case cases[] = {
        {"list_between.wav", true, 1, 44100, Floats{S16(100), S16(-100), S16(200)}},
        {"data_before_fmt.wav", true, 1, 44100, Floats{S16(1), S16(2)}},
        {"odd_chunk_first.wav", true, 1, 44100, Floats{S16(7)}},
        {"riff_size_short.wav", true, 1, 44100, Floats{S16(1), S16(2), S16(3)}},
        {"fmt16.wav", true, 1, 44100, Floats{0.5f}},
        {"fmt14.wav", false, 0, 0, std::nullopt},
        {"extensible.wav", false, 0, 0, std::nullopt},
        {"u8.wav", true, 1, 44100, Floats{-1.0f, 0.0f, 0.9921875f}},
        {"s16_min.wav", true, 1, 44100, Floats{-1.0f, S16(32767)}},
        {"s24.wav", true, 1, 44100, Floats{-1.0f, 8388607.0f / 8388608.0f}},
        {"stereo_s16.wav", true, 2, 22050, Floats{S16(1000), S16(-1000), S16(2000), S16(-2000)}},
        {"six_channels.wav", true, 6, 44100, Floats{S16(600), S16(1200), S16(1800), S16(2400), S16(3000), S16(3600)}},
        {"empty_data.wav", true, 1, 44100, Floats{}},
        {"f64.wav", true, 1, 44100, std::nullopt},
        {"i64.wav", true, 1, 44100, std::nullopt},
        {"bits4.wav", true, 1, 44100, std::nullopt},
        {"zero_channels.wav", true, 0, 44100, Floats{S16(1), S16(2)}},
        {"half_value.wav", true, 1, 44100, Floats{S16(5)}},
        {"huge_fmt.wav", false, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Whole whole = ReadWhole(Fixture(c.name).c_str());
        // Asserted, since the remaining checks say nothing about a file that did not open as
        // expected.
        ASSERT_EQ(whole.opened, c.opens);
        if (!c.opens)
            continue;
        EXPECT_TRUE(whole.wave);
        EXPECT_EQ(whole.channels, c.channels);
        EXPECT_EQ(whole.rate, c.rate);
        // An empty list still expects a buffer; only a missing list expects none.
        EXPECT_EQ(whole.hasBuffer, c.values.has_value());
        if (c.values) {
            EXPECT_EQ(whole.values, *c.values);
        }
    }
}

// The data chunk states 4 GiB in a file of about 100 bytes: only the values
// there are read, and nothing of the stated size is allocated.
TEST(AudioFileReaders, StatedSizesAreNotTrusted) {
    const Whole whole = ReadWhole(Fixture("huge_data.wav").c_str());
    ASSERT_TRUE(whole.opened);
    ASSERT_EQ(whole.values.size(), 30u);
    // The last value is checked as well as the count, so the samples must be in their places right
    // to the end of the file.
    EXPECT_EQ(whole.values[29], S16(29));

    AudioFile::CWaveFileReader reader;
    ASSERT_TRUE(reader.Open(Fixture("list_between.wav").c_str()));
    // The buffer has more room than the file has samples, and its fill of 9 is a value that no
    // sample can have.
    Floats values(16, 9.0f);
    EXPECT_EQ(reader.Read(values.data(), 16), 3u) << "Read stops at the end of the data chunk";
    // At the end a further Read gives 0, so a caller may loop until nothing comes.
    EXPECT_EQ(reader.Read(values.data(), 16), 0u);
}

TEST(AudioFileReaders, NamesAndResources) {
    // Surrounding spaces are trimmed for WAV.
    EXPECT_TRUE(ReadWhole((" " + Fixture("fmt16.wav") + "  ").c_str()).opened);
    // A name that is no file but a registered wave resource reads from memory.
    RegisterWaveResource("CLICK", "WAVE", ReadBytes(Fixture("u8.wav")));
    // The resource was registered in capitals and is asked for in small letters: the case of the
    // name does not matter.
    const Whole resource = ReadWhole("click");
    // Taken out before the checks, since a failed assertion leaves the test at once and would
    // leave the resource registered for later ones.
    UnregisterWaveResource("CLICK", "WAVE");
    ASSERT_TRUE(resource.opened);
    EXPECT_EQ(resource.values, (Floats{-1.0f, 0.0f, 0.9921875f}));
    // The type WAV is looked up as well as WAVE.
    RegisterWaveResource("beep", "WAV", ReadBytes(Fixture("fmt16.wav")));
    EXPECT_EQ(ReadWhole("beep").values, Floats{0.5f});
    UnregisterWaveResource("beep", "WAV");
    // The same name opened a moment ago, so this shows that nothing of the resource is kept once
    // it is unregistered.
    EXPECT_FALSE(ReadWhole("beep").opened);
    EXPECT_FALSE(ReadWhole("").opened);
    EXPECT_FALSE(ReadWhole(ScratchFolder().c_str()).opened) << "a folder";
}

// A FIFO with no writer would block an open for reading: it is refused at once.
TEST(AudioFileReaders, FifoIsRefusedAtOnce) {
    const std::string fifo = ScratchFolder() + "/fifo.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadWhole(fifo.c_str()).opened);
    // The helper goes through the function that chooses a reader; here the MP3 reader's own Open
    // has to refuse the FIFO too.
    AudioFile::CMP3FileReader mp3;
    EXPECT_FALSE(mp3.Open(fifo.c_str()));
    ::unlink(fifo.c_str());
}

// ---------------------------------------------------------------------------
// Writer

namespace {

// Writes one whole file at 48000 Hz and returns its path. The file is complete only after Close,
// so nothing may read it sooner. Using a name again replaces the earlier file.
std::string Written(const std::string& name, int code, const Floats& values, int channels = 1) {
    const std::string path = ScratchFolder() + "/" + name;
    CWaveFileWriter writer;
    EXPECT_TRUE(writer.Open(path.c_str(), code, 48000, channels));
    EXPECT_TRUE(writer.Write(values.data(), static_cast<uint32_t>(values.size())));
    EXPECT_TRUE(writer.Close());
    return path;
}

}  // namespace

TEST(WaveFileWriter, StoredBytesByCode) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int code;
        Floats values;
        std::vector<uint8_t> data;
    };
    // Values beyond 1 are held at the ends of the range, and NaN is stored as silence, which is
    // 128 in the 8-bit code and 0 in the others shown. Multi-byte values are little-endian: 0.5 in
    // code 1 is 0x4000, stored as 00 40, and 0.25 in code 4 is the float 0x3E800000. Three values
    // in code 0 or code 2 make 3 or 9 bytes, so a 0 follows as padding.
    const Case cases[] = {
        {0, {0.0f, -1.0f, 1.0f}, {128, 0, 255, 0}},
        {0, {nan, 1.5f, -1.5f}, {128, 255, 0, 0}},
        {1, {0.5f, 1.0f, -1.0f, 1.5f, nan}, {0x00, 0x40, 0xFF, 0x7F, 0x00, 0x80, 0xFF, 0x7F, 0x00, 0x00}},
        {2, {0.5f, 1.0f, -1.0f}, {0x00, 0x00, 0x40, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0}},
        {3, {1.0f, -1.5f, nan}, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0, 0, 0, 0}},
        {4, {0.25f}, {0x00, 0x00, 0x80, 0x3E}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string path = Written("code.wav", c.code, c.values);
        // An odd data chunk is followed by its pad byte, which the walker skips.
        std::vector<uint8_t> data = DataChunk(path);
        // The data chunk is the last one in the file, so its pad byte is the file's last byte.
        // Adding it here checks that it is there and that it is 0.
        if (data.size() % 2)
            data.push_back(ReadBytes(path).back());
        EXPECT_EQ(data, c.data);
        const std::vector<uint8_t> bytes = ReadBytes(path);
        uint32_t riffSize = 0;
        std::memcpy(&riffSize, bytes.data() + 4, 4);
        // The RIFF size leaves out the first 8 bytes, the tag and the size field itself, and it
        // counts the pad byte.
        EXPECT_EQ(riffSize + 8, bytes.size());
        EXPECT_EQ(bytes.size() % 2, 0u);
    }
    // The float code has the 18-byte format record with its extension size 0.
    const std::vector<uint8_t> bytes = ReadBytes(Written("float.wav", 4, {0.5f, -0.5f}, 2));
    uint32_t fmtSize = 0;
    // The 12 bytes of the RIFF header and the 4 of the chunk's name put the size of the format
    // record at 16, and the record itself at 20. Its last two bytes, 16 and 17, are the extension
    // size.
    std::memcpy(&fmtSize, bytes.data() + 16, 4);
    EXPECT_EQ(fmtSize, 18u);
    EXPECT_EQ(bytes[20 + 16], 0);
    EXPECT_EQ(bytes[20 + 17], 0);
    const Whole whole = ReadWhole(Written("float.wav", 4, {0.5f, -0.5f}, 2).c_str());
    // Reads the float file back through our own reader: channels, rate and values must come out as
    // they went in.
    EXPECT_EQ(whole.channels, 2);
    EXPECT_EQ(whole.rate, 48000);
    EXPECT_EQ(whole.values, (Floats{0.5f, -0.5f}));
}

TEST(WaveFileWriter, FailuresLeaveTheOldFile) {
    const std::string path = ScratchFolder() + "/keep.wav";
    // A pattern that is no WAV file, so a single byte changed by the writer would show.
    const std::vector<uint8_t> old(100, 0x5A);
    WriteBytes(path, old);
    {
        // An unknown code writes no samples: the file is dropped at Close.
        CWaveFileWriter writer;
        // Opening does not look at the code; the failure comes with the first Write, and Close
        // then reports it again.
        ASSERT_TRUE(writer.Open(path.c_str(), 7, 44100, 1));
        const float value = 0.5f;
        EXPECT_FALSE(writer.Write(&value, 1));
        EXPECT_FALSE(writer.Close());
    }
    // The old bytes are all there although Open succeeded, so opening must not empty the file at
    // the final path.
    EXPECT_EQ(ReadBytes(path), old);
    {
        // The file size limit makes a write fail, as a full disk would.
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write call fails with an error instead, which is the case wanted here.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered. The hard one stays, so the process can raise it again
        // afterwards.
        limited.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        CWaveFileWriter writer;
        // 8192 values of 2 bytes make 16384 bytes, four times the limit.
        const Floats values(8192, 0.25f);
        // The results are kept and checked after the limit is lifted. An assertion here could
        // leave the test with the limit still set, and a failure message written to a log file
        // could run into it.
        const bool opened = writer.Open(path.c_str(), 1, 44100, 1);
        const bool written = writer.Write(values.data(), static_cast<uint32_t>(values.size()));
        const bool closed = writer.Close();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_TRUE(opened);
        EXPECT_FALSE(written);
        EXPECT_FALSE(closed);
    }
    EXPECT_EQ(ReadBytes(path), old);
    CWaveFileWriter writer;
    EXPECT_FALSE(writer.Open((ScratchFolder() + "/no/such/folder/x.wav").c_str(), 1, 44100, 1));
    EXPECT_FALSE(writer.Open(ScratchFolder().c_str(), 1, 44100, 1)) << "a folder";
}

// ---------------------------------------------------------------------------
// MP3

namespace {

// lame without the info frame, so that every frame holds samples.
std::string MakeMp3(const std::string& name, int rate, int channels, double seconds) {
    // Writes a 16-bit WAV of sine tones with our own writer and lets lame turn it into an MP3.
    // Returns the path of the MP3; the WAV stays beside it in the scratch folder.
    const std::string wav = ScratchFolder() + "/" + name + ".wav";
    const std::string mp3 = ScratchFolder() + "/" + name + ".mp3";
    const int frames = static_cast<int>(rate * seconds);
    Floats values(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        // The second channel has twice the frequency of the first, so swapped or mixed channels
        // would show in the comparison.
        for (int c = 0; c < channels; ++c)
            values[static_cast<size_t>(i * channels + c)] =
                0.5f * static_cast<float>(std::sin(0.05 * i * (c + 1)));
    }
    CWaveFileWriter writer;
    EXPECT_TRUE(writer.Open(wav.c_str(), 1, rate, channels));
    EXPECT_TRUE(writer.Write(values.data(), static_cast<uint32_t>(values.size())));
    EXPECT_TRUE(writer.Close());
    // lame has to be installed: a run that does not end with 0 fails the test, it does not skip
    // it.
    EXPECT_EQ(Run("lame --quiet -t '" + wav + "' '" + mp3 + "'"), 0);
    return mp3;
}

// The whole file through libmpg123's own file reader, as the reference.
Floats DecodeWithFileCalls(const std::string& path);

}  // namespace

TEST(Mp3FileReader, MatchesTheLibrarysOwnDecodeAndAnotherDecoder) {
    struct Case {
        int rate;
        int channels;
    };
    for (const Case& c : {Case{44100, 2}, Case{22050, 1}}) {
        SCOPED_TRACE(c.rate);
        // The mono file at the lower rate takes fewer bytes a second, so it is made 10 seconds
        // long to outgrow the reader's input buffer as well.
        const std::string mp3 = MakeMp3("tone" + std::to_string(c.rate), c.rate, c.channels, c.channels == 1 ? 10.0 : 3.0);
        const Whole whole = ReadWhole(mp3.c_str());
        ASSERT_TRUE(whole.opened);
        EXPECT_FALSE(whole.wave);
        EXPECT_EQ(whole.channels, c.channels);
        EXPECT_EQ(whole.rate, c.rate);
        EXPECT_GT(ReadBytes(mp3).size(), 32768u) << "longer than the input buffer";
        const Floats reference = DecodeWithFileCalls(mp3);
        ASSERT_FALSE(reference.empty());
        // Exact equality: both sides decode to 16 bits with the same library and scale by the same
        // power of two, so feeding the file through our buffer must not change a single value.
        EXPECT_EQ(whole.values, reference);
        // libmad through sox: values within a few steps. It leaves out the
        // last frame, whose samples are held back for the next one.
        const Floats other = RunFloats("sox '" + mp3 + "' -t f32 - 2>/dev/null");
        // A Layer III frame holds 1152 samples a channel at 44100 Hz and 576 at 22050 Hz, so for
        // the mono file this allows two frames.
        const size_t frameValues = 1152u * static_cast<size_t>(c.channels);
        // Asserted first because the sizes are unsigned: with other longer, the subtraction below
        // would wrap round.
        ASSERT_LE(other.size(), whole.values.size());
        // Also guards the loop below against passing on nothing: if sox gives no output, the
        // difference is the whole file and this fails.
        EXPECT_LE(whole.values.size() - other.size(), frameValues);
        float worst = 0.0f;
        for (size_t i = 0; i < other.size(); ++i)
            worst = std::max(worst, std::fabs(other[i] - whole.values[i]));
        // Four steps of a 16-bit sample, the room left for the two decoders to round differently.
        EXPECT_LE(worst, 4.0f / 32768.0f);
    }
}

// A 40 KiB ID3v2 tag in front of the frames: the stream's own format.
TEST(Mp3FileReader, LargeTagBeforeTheFrames) {
    const std::string mp3 = MakeMp3("tagged", 22050, 1, 1.0);
    // An ID3v2 header is 10 bytes: the letters, two bytes of version, one of flags and four of
    // size.
    std::vector<uint8_t> bytes = {'I', 'D', '3', 3, 0, 0};
    const uint32_t tagSize = 40 * 1024;
    // The size is stored 7 bits to a byte, highest first, with the top bit clear. 40960 becomes 0,
    // 2, 64, 0, since 2 * 16384 + 64 * 128 = 40960.
    for (int shift : {21, 14, 7, 0})
        bytes.push_back(static_cast<uint8_t>((tagSize >> shift) & 0x7F));
    // The stated size leaves out the 10 header bytes, so the frames start at 40970. The zeros in
    // between are valid padding of a tag.
    bytes.resize(bytes.size() + tagSize, 0);
    const std::vector<uint8_t> frames = ReadBytes(mp3);
    bytes.insert(bytes.end(), frames.begin(), frames.end());
    const std::string tagged = ScratchFolder() + "/tagged_id3.mp3";
    WriteBytes(tagged, bytes);
    const Whole whole = ReadWhole(tagged.c_str());
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(whole.rate, 22050);
    EXPECT_EQ(whole.channels, 1);
    // The reference is decoded from the file without the tag: the tag must add no samples and lose
    // none.
    EXPECT_EQ(whole.values, DecodeWithFileCalls(mp3));
    // The path is used as given: surrounding spaces name no file.
    EXPECT_FALSE(ReadWhole((" " + tagged).c_str()).opened);
}

TEST(Mp3FileReader, MissingLibraryFailsEveryOpenAndSaysSoOnce) {
    const std::string mp3 = MakeMp3("missing", 22050, 1, 0.2);
    // Has to be in place before the first failing open, or the one line that is looked for would
    // be missed.
    DiagnosticsCapture capture;
    SetMpg123LibraryName("libmpg123-not-installed.so.0");
    const bool first = ReadWhole(mp3.c_str()).opened;
    const bool second = ReadWhole(mp3.c_str()).opened;
    // Back to the usual library before any check runs, so that a failure here does not spoil later
    // MP3 tests.
    SetMpg123LibraryName(nullptr);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    int lines = 0;
    for (const DiagnosticsRecord& record : capture.Records())
        lines += record.text.find("libmpg123-not-installed.so.0") != std::string::npos ? 1 : 0;
    // Two opens failed but one line was written: the message comes once for the missing library,
    // not once for each file.
    EXPECT_EQ(lines, 1);
    // The failed load is not held against later opens: with the usual name back, the same file
    // opens.
    EXPECT_TRUE(ReadWhole(mp3.c_str()).opened);
}

namespace {

// Decodes with libmpg123 reading the file itself, without our reader or its input buffer, and
// scales to floats in the same way. Returns an empty list when the library gives no handle or the
// file does not open, so callers check for that first.
Floats DecodeWithFileCalls(const std::string& path) {
    Floats values;
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (handle == nullptr)
        return values;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the formats the library may deliver and then allows signed 16-bit alone, at the
    // file's own rate. The samples can then be read as int16_t, whatever the library would choose
    // by default.
    mpg123_format_none(handle);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(handle, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(handle, path.c_str()) == MPG123_OK) {
        int16_t pcm[4608];
        size_t done = 0;
        int status = MPG123_OK;
        // The first read normally reports the new format and not MPG123_OK, so stopping at that
        // status would end the loop before any sound was decoded.
        while ((status = mpg123_read(handle, reinterpret_cast<unsigned char*>(pcm), sizeof pcm, &done)) ==
                   MPG123_OK ||
               status == MPG123_NEW_FORMAT) {
            // done counts bytes, and a sample has two of them.
            for (size_t i = 0; i < done / 2; ++i)
                values.push_back(static_cast<float>(pcm[i]) * (1.0f / 32768.0f));
        }
        // The read that ends the loop can still deliver samples along with its final status, so
        // they are added here; otherwise the end of the file could be missing.
        for (size_t i = 0; i < done / 2; ++i)
            values.push_back(static_cast<float>(pcm[i]) * (1.0f / 32768.0f));
        mpg123_close(handle);
    }
    // The handle is freed even if the file did not open, whereas closing belongs to a successful
    // open.
    mpg123_delete(handle);
    return values;
}

}  // namespace
