/*
 * Builds small MIDI files byte by byte in memory, runs them through ReadMidiFile, and checks the
 * events, the tempo map and the tick-to-frame conversion that come back. SmfBuilder writes the
 * header in its constructor, so tracks must be added afterwards and before Read parses the buffer.
 * The later tests feed broken byte sequences and expect MidiFileError.
 */
#include "platform/audio/MidiFile.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

class SmfBuilder {
public:
    // Only division is split over its two bytes, so 480 becomes 0x01, 0xE0. Format and track count
    // go into the low byte alone and must stay below 256.
    SmfBuilder(uint16_t format, uint16_t tracks, uint16_t division) {
        Put({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, format, 0, tracks, division >> 8, division & 0xFF});
    }
    // The length is counted from the body, with the top two of its four bytes fixed at zero, so a
    // body can hold at most 65535 bytes. No end-of-track event is added; the caller writes it.
    void Track(std::initializer_list<int> body) {
        const size_t length = body.size();
        Put({'M', 'T', 'r', 'k', 0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)});
        Put(body);
    }
    void Put(std::initializer_list<int> values) {
        for (int v : values)
            m_bytes.push_back(static_cast<uint8_t>(v));
    }
    MidiFile Read() const { return ReadMidiFile(m_bytes.data(), m_bytes.size()); }
    std::vector<uint8_t> m_bytes;
};

TEST(MidiFile, FormatZeroWithRunningStatus) {
    SmfBuilder smf(0, 1, 480);
    // note on, then a running-status note on and note off (velocity 0), a
    // program change with its single data byte, a text event and the end.
    smf.Track({0x00, 0x90, 60, 100, 0x83, 0x60, 62, 90, 0x00, 60, 0, 0x10, 0xC1, 5, 0x00, 0xFF, 0x01, 2, 'h', 'i', 0x00,
               0xFF, 0x2F, 0x00});
    // The delta 0x83, 0x60 is 3 * 128 + 96 = 480 ticks and the later 0x10 adds 16, giving 496. The
    // text and end events yield no entry, which leaves four.
    const MidiFile file = smf.Read();
    ASSERT_EQ(file.events.size(), 4u);
    EXPECT_EQ(file.events[1].tick, 480u);
    EXPECT_EQ(file.events[1].bytes[0], 0x90);
    EXPECT_EQ(file.events[1].bytes[1], 62);
    EXPECT_EQ(file.events[2].bytes[2], 0);
    EXPECT_EQ(file.events[3].size, 2);
    EXPECT_EQ(file.events[3].bytes[0], 0xC1);
    EXPECT_EQ(file.events[3].tick, 496u);
    // 120 bpm by default: a quarter is half a second.
    EXPECT_EQ(file.TickToFrame(480, 48000), 24000u);
}

TEST(MidiFile, FormatOneTempoMapTimesEveryTrack) {
    SmfBuilder smf(1, 2, 96);
    // Conductor: 60 bpm from tick 96 on.
    smf.Track({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    // The delta 0x81, 0x40 is 128 + 64 = 192 ticks. This track sets no tempo, so its times come
    // out right only if the conductor's change applies to it too.
    smf.Track({0x00, 0x91, 64, 100, 0x81, 0x40, 0x81, 64, 0, 0x00, 0xFF, 0x2F, 0x00});
    const MidiFile file = smf.Read();
    ASSERT_EQ(file.tempoMap.size(), 1u);
    ASSERT_EQ(file.events.size(), 2u);
    EXPECT_EQ(file.events[1].tick, 192u);
    EXPECT_EQ(file.events[1].track, 1u);
    // 96 ticks at 120 bpm (0.5 s), then 96 at 60 bpm (1 s).
    EXPECT_EQ(file.TickToFrame(192, 48000), 72000u);
    EXPECT_EQ(file.TickToFrame(96, 48000), 24000u);
    EXPECT_EQ(file.TickToFrame(1, 44100), 230u);  // 229.6875 rounds up
}

TEST(MidiFile, SmpteDivisionCountsFrames) {
    // The high byte 0xE7 is -25 as a signed byte, which marks a frame-based division; the low byte
    // 0x28 is 40.
    SmfBuilder smf(0, 1, 0xE728);  // 25 fps, 40 ticks per frame: a millisecond per tick
    smf.Track({0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(smf.Read().TickToFrame(1000, 48000), 48000u);
}

// Far ticks at high rates: the products pass 64 bits before the division.
TEST(MidiFile, FarTicksConvertExactly) {
    constexpr uint64_t kFar = (uint64_t{1} << 40) - 1;
    SmfBuilder tempo(1, 1, 96);
    tempo.Track({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    const MidiFile tempoFile = tempo.Read();
    SmfBuilder smpte(0, 1, 0xE350);  // 29.97 fps drop frame, 80 ticks per frame
    smpte.Track({0x00, 0xFF, 0x2F, 0x00});
    const MidiFile smpteFile = smpte.Read();
    struct Case {
        const MidiFile* file;
        uint32_t sampleRate;
        uint64_t frame;
    };
    // With the tempo file the first 96 ticks take half a second and the rest run at 96 a second,
    // so 192000 Hz gives kFar * 2000 - 96000. The SMPTE values follow from exactly 29.97 * 80 =
    // 2397.6 ticks a second; a rate of 30000/1001 would give different frames this far out.
    const Case cases[] = {
        {&tempoFile, 192000, 2199023255454000u},
        {&tempoFile, 44100, 505088153987091u},  // ...090.6 rounds up
        {&smpteFile, 192000, 88048979201201u},
        {&smpteFile, 44100, 20223749910276u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.file->TickToFrame(kFar, c.sampleRate), c.frame) << c.sampleRate;
}

TEST(MidiFile, SysexAndMetaCancelRunningStatus) {
    SmfBuilder smf(0, 1, 96);
    // After the sysex, 61 and 100 would still read as a note on if the 0x90 were remembered.
    smf.Track({0x00, 0x90, 60, 100, 0x00, 0xF0, 0x02, 0x7E, 0xF7, 0x00, 61, 100});
    EXPECT_THROW(smf.Read(), MidiFileError);
}

TEST(MidiFile, RejectsMalformedFiles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const std::vector<uint8_t> header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96};
    // Copies the header for each case, so the cases share no bytes. The header promises one track,
    // which makes it the missing track case when used alone.
    const auto with = [&](std::initializer_list<int> track) {
        std::vector<uint8_t> bytes = header;
        for (int v : track)
            bytes.push_back(static_cast<uint8_t>(v));
        return bytes;
    };
    // Each entry breaks one rule: "long number" spends five bytes on a delta where the format
    // allows four, and "meta past end" claims 32 bytes with none left. The division 0 entry
    // declares zero tracks, so an absent track cannot explain its refusal.
    const Case cases[] = {
        {"not midi", {'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}},
        {"missing track", header},
        {"track past end", with({'M', 'T', 'r', 'k', 0, 0, 0, 9, 0, 0x90})},
        {"event cut", with({'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 0x90, 60})},
        {"no running status", with({'M', 'T', 'r', 'k', 0, 0, 0, 3, 0, 60, 100})},
        {"long number", with({'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1})},
        {"meta past end", with({'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x01, 0x20})},
        {"status as data", with({'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0x90, 60, 0x80})},
        {"division 0", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(ReadMidiFile(c.bytes.data(), c.bytes.size()), MidiFileError);
    }
}

}  // namespace
