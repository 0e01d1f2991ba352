// The board's record protocol: builders, reply reader, serial framer and the
// claw-data decodings (against tests/oracles/board_decode.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "components/hardware/BoardProtocol.h"

namespace {

CString Text(const char* text) { return CString(std::string_view(text)); }

TEST(BoardRecords, BuildersGiveTheRecordBytes) {
    const std::array<int32_t, 8> channels{0, 1, 2, 3, 999, 5, 6, 7};
    const struct {
        CString built;
        const char* bytes;
    } cases[] = {
        {board::VersionRecord(), "2356"},
        {board::ResetRecord(), "2352"},
        {board::RevisionRecord(), "2348"},
        {board::DigitalOutputRecord(0x0F), "234C0F"},
        {board::DigitalOutputRecord(0x105), "234C05"},
        {board::CommonValueRecord(99), "23500063"},
        {board::CommonValueRecord(0x12345), "235012345"},
        {board::ChannelRecord(7, 999), "23530703E7"},
        {board::AnnounceRecord(2, 7), "23580207"},
        {board::ClawRecord(3, 0, Text("0C01")), "234303000C01"},
        {board::SerialMessage(Text("2356")), "23562345"},
        {board::ByteHex(5), "05"},
        {board::WordHex(440), "01B8"},
        {board::TextHex(Text("Hi")), "4869"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.built.Bytes(), c.bytes);
    const CString message = board::ChannelMessage(99, channels);
    EXPECT_EQ(message.GetLength(), 2 * 44);
    EXPECT_EQ(message.Left(8).Bytes(), "23500063");
    EXPECT_EQ(message.Mid(8 + 4 * 10, 10).Bytes(), "23530403E7");
    // A message longer than a report is cut at 64 bytes.
    EXPECT_EQ(board::HidMessage(CString(std::string(200, 'A'))).GetLength(), 128);
}

TEST(BoardRecords, HexScanReadsAsPercentX) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"", 0}, {"7", 7}, {"0A", 10}, {"ff", 255}, {"G1", 0}, {"1G", 1}, {" 2", 2}, {"0x1F", 31}, {"-1", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(board::HexToInt(c.text), c.value) << c.text;
}

board::Reply R(char letter, std::array<int32_t, 5> values, const char* data = "") {
    return board::Reply{letter, values, CString(std::string_view(data))};
}

TEST(BoardReplies, ReaderKeepsTheRecordRules) {
    const struct {
        const char* message;
        std::vector<board::Reply> replies;
    } cases[] = {
        // "#B" 0x05 and "#D" 0x0A.
        {"23420523440A", {R('B', {5}), R('D', {10})}},
        // Claw 6 is no claw, but its type's four data bytes are skipped:
        // the "#B" inside them is not read.
        {"23430604234201232342FF", {R('C', {6, 4}, "23420123"), R('B', {255})}},
        // Type 14 has no data bytes: the next byte starts a record.
        {"2343020E234201", {R('C', {2, 14}), R('B', {1})}},
        // "V" takes five bytes though only three are kept.
        {"2356010204AABB234203", {R('V', {1, 2, 4}), R('B', {3})}},
        // Arguments missing at the end read as 0; one digit is its own value.
        {"2341000100", {R('A', {1, 0, 0, 0, 0})}},
        {"23410001000", {R('A', {1, 0, 0, 0, 0})}},
        {"234", {R(0x04, {0})}},
        {"2342", {R('B', {0})}},
        {"23420", {R('B', {0})}},
        {"234307", {R('C', {7, 0})}},
        {"2343050C12", {R('C', {5, 12}, "12")}},
        // "Z": a byte ignored, then the sound claw's data.
        {"235A0001", {R('Z', {0}, "01")}},
        // Unknown letters have no arguments; bytes outside records are skipped.
        {"0023452342011123", {R('B', {1})}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<board::Reply> replies = board::ReadReplies(Text(c.message));
        // An unknown letter at the very end reads as no record.
        std::erase_if(replies, [](const board::Reply& r) { return r.letter == 0x04; });
        std::vector<board::Reply> expected = c.replies;
        std::erase_if(expected, [](const board::Reply& r) { return r.letter == 0x04; });
        EXPECT_EQ(replies, expected);
    }
}

TEST(BoardSerialFraming, MessagesEndAtTheEndMark) {
    board::SerialFramer framer;
    CString message;
    framer.Append(Text("234201"));
    framer.Append(Text("23"));
    EXPECT_FALSE(framer.Take(message));
    framer.Append(Text("45"));
    ASSERT_TRUE(framer.Take(message));
    EXPECT_EQ(message.Bytes(), "234201");
    EXPECT_EQ(framer.Size(), 0u);
    // Two messages in one poll come out as one text with an inner end mark.
    framer.Append(Text("2342012345234202"));
    framer.Append(Text("2345"));
    ASSERT_TRUE(framer.Take(message));
    EXPECT_EQ(message.Bytes(), "2342012345234202");
    EXPECT_FALSE(framer.Take(message));
    // Zero bytes inside a message stay; one closing the message goes.
    for (const char* byte : {"23", "42", "00", "23", "45", "00", "23", "44", "00", "23", "45", "00"})
        framer.Append(Text(byte));
    ASSERT_TRUE(framer.Take(message));
    EXPECT_EQ(message.Bytes(), "2342002345234400");
}

TEST(BoardSerialFraming, BufferWithoutEndMarkStaysBounded) {
    board::SerialFramer framer;
    const CString chunk(std::string(1000, 'A'));
    for (int i = 0; i < 200; ++i) {
        framer.Append(chunk);
        ASSERT_LE(framer.Size(), static_cast<size_t>(board::kSerialBufferLimit));
    }
    EXPECT_GE(framer.Drops(), 1);
    // The next end mark starts clean.
    framer.Append(Text("2342012345"));
    CString message;
    ASSERT_TRUE(framer.Take(message));
    EXPECT_LE(message.GetLength(), board::kSerialBufferLimit);
    EXPECT_EQ(message.Right(6).Bytes(), "234201");
}

TEST(BoardClawData, EdgeValues) {
    const board::ClawReading gyro = board::DecodeClawData(10, Text("80007FFF0000"));
    ASSERT_TRUE(gyro.valid);
    EXPECT_EQ(gyro.numbers, (std::array<int32_t, 3>{0, 0, -32767}));
    const board::ClawReading accel = board::DecodeClawData(7, Text("0080FF"));
    EXPECT_EQ(accel.values, (std::array<float, 3>{-1.0f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(board::ProximityValue(0), 0.0f);
    EXPECT_FLOAT_EQ(board::ProximityValue(9), 0.2f);
    // Too few digits read nothing; types without data decode nothing.
    EXPECT_FALSE(board::DecodeClawData(10, Text("80007FFF000")).valid);
    EXPECT_FALSE(board::DecodeClawData(0, Text("0000")).valid);
    EXPECT_FALSE(board::DecodeClawData(99, Text("0000")).valid);
    const board::ClawReading cap = board::DecodeClawData(2, Text("0342"));
    EXPECT_EQ(cap.flags, (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(cap.numbers[0], 0x42);
    const board::ClawReading temp = board::DecodeClawData(5, Text("00640BB8"));
    EXPECT_FLOAT_EQ(temp.values[0], 30.0f);
    EXPECT_FLOAT_EQ(temp.values[1], 1.0f);
    EXPECT_EQ(board::DecodeClawData(11, Text("0102030405")).text.Bytes(), "01020304");
    EXPECT_EQ(board::DecodeClawData(8, Text("05")).flags, (std::array<bool, 3>{true, false, true}));
}

bool Close(double ours, double theirs) { return std::fabs(ours - theirs) <= 1e-6 * std::max(1.0, std::fabs(theirs)); }

TEST(BoardClawData, DecodingsMatchTheModelForEveryInput) {
    const char* source = std::getenv("TESSARK_SOURCE_DIR");
    const std::string command =
        "/usr/bin/python3 " + std::string(source != nullptr ? source : ".") + "/tests/oracles/board_decode.py";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    int words = 0;
    int bytes = 0;
    int mismatches = 0;
    while (std::fgets(line, sizeof(line), pipe) != nullptr && mismatches < 10) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "w") {
            int32_t w = 0, gyro = 0;
            double segway = 0, proximity = 0, temperature = 0;
            in >> w >> gyro >> segway >> proximity >> temperature;
            const bool same = board::GyroAxis(w) == gyro && Close(board::SegwayValue(w), segway) &&
                              Close(board::ProximityValue(w), proximity) &&
                              Close(board::TemperatureValue(w), temperature);
            if (!same) {
                ++mismatches;
                ADD_FAILURE() << "word " << w;
            }
            // The same through the claw-data text.
            char hex[8];
            std::snprintf(hex, sizeof(hex), "%04X", static_cast<unsigned>(w));
            const board::ClawReading gyroReading = board::DecodeClawData(10, Text((std::string(hex) + hex + hex).c_str()));
            EXPECT_EQ(gyroReading.numbers[2], gyro);
            ++words;
        } else if (kind == "b") {
            int32_t b = 0;
            double axis = 0;
            in >> b >> axis;
            if (!Close(board::AccelerationAxis(b), axis)) {
                ++mismatches;
                ADD_FAILURE() << "byte " << b;
            }
            ++bytes;
        }
    }
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(words, 65536);
    EXPECT_EQ(bytes, 256);
}

}  // namespace
