/*
 * Checks the Windows-1252 conversions and case mapping against Python, which serves as an
 * independent source. Helper scripts print one row per byte, and the tests read the rows through a
 * pipe. Fixed cases then cover what the tables leave open: undefined bytes, characters without a
 * byte, malformed UTF-16 and UTF-8, and the order of texts when case is ignored.
 */
#include "platform/mfc/Codepage.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct PythonEntry {
    bool defined = false;
    char32_t character = 0;
};

// If the script cannot be started, the table comes back with nothing defined. The caller notices
// because it counts the defined entries.
std::array<PythonEntry, 256> PythonTable() {
    std::array<PythonEntry, 256> table{};
    std::string command = std::string("/usr/bin/python3 ") + std::getenv("TESSARK_SOURCE_DIR") +
                          "/tests/platform/mfc/cp1252_table.py";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return table;
    unsigned byte = 0;
    char value[16] = {};
    // Each row holds a byte and its code point in hex, or a value starting with '-' for an
    // undefined byte. The width 15 leaves room in the buffer for the terminating zero.
    while (std::fscanf(pipe, "%x %15s", &byte, value) == 2) {
        if (byte < 256 && value[0] != '-')
            table[byte] = {true, static_cast<char32_t>(std::strtoul(value, nullptr, 16))};
    }
    pclose(pipe);
    return table;
}

std::string AllBytes() {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    return all;
}

TEST(Cp1252, AgreesWithPythonOnTheDefinedBytes) {
    auto table = PythonTable();
    int defined = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (!table[byte].defined)
            continue;
        ++defined;
        EXPECT_EQ(static_cast<char32_t>(Cp1252ToUnicode(static_cast<BYTE>(byte))), table[byte].character) << byte;
        EXPECT_EQ(static_cast<BYTE>(UnicodeToCp1252(table[byte].character)), byte) << byte;
    }
    // 256 bytes less the five undefined ones gives 251. Without this count an empty table would
    // pass, since the loop skips undefined entries.
    EXPECT_EQ(defined, 251);
}

TEST(Cp1252, UndefinedBytesRoundTripThroughTheirControlCodes) {
    // These five bytes have no character of their own and map to the code point with the same
    // number, so no byte is lost in a round trip.
    for (BYTE byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(Cp1252ToUnicode(byte), byte);
        EXPECT_EQ(static_cast<BYTE>(UnicodeToCp1252(byte)), byte);
    }
}

TEST(Cp1252, EveryByteRoundTripsThroughUtf16AndUtf8) {
    std::string all = AllBytes();
    EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    // Byte 80 is the euro sign, U+20AC, which takes three bytes in UTF-8. E9 is U+00E9 and takes
    // two.
    EXPECT_EQ(Cp1252ToUtf8("\x80\xE9"), "\xE2\x82\xAC\xC3\xA9");
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMarks) {
    struct Case {
        std::u16string utf16;
        const char* expected;
    };
    // U+0080 and U+009F have no byte, because bytes 80 and 9F already stand for other characters.
    // A lone surrogate costs one '?' and leaves its neighbour intact, and a valid pair gives one
    // '?', not two.
    const Case cases[] = {
        {u"\u4E2D!", "?!"},
        {u"\u0080\u009F", "??"},
        {std::u16string{char16_t(0xD800), u'a'}, "?a"},
        {std::u16string{u'a', char16_t(0xDC00)}, "a?"},
        {u"\U0001F600", "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf16ToCp1252(c.utf16), c.expected);

    struct Utf8Case {
        const char* utf8;
        const char* expected;
    };
    // A well-formed sequence without a matching byte gives a single '?', while a malformed one
    // gives a '?' for each of its bytes. That is why three bytes yield one mark in the first case
    // and three in the surrogate case.
    const Utf8Case utf8Cases[] = {
        {"\xE4\xB8\xAD", "?"},         // a character without a byte
        {"\xC0\xAF", "??"},            // overlong
        {"\xED\xA0\x80", "???"},       // encoded surrogate
        {"\xE2\x82", "??"},            // cut short
        {"\xF4\x90\x80\x80", "????"},  // beyond U+10FFFF
        {"\xC3\xA9\xFF", "\xE9?"},
    };
    for (const Utf8Case& c : utf8Cases)
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.utf8;
}

}  // namespace

namespace {

TEST(Cp1252Case, AgreesWithPythonsCaseMapping) {
    const std::string command = std::string("/usr/bin/python3 ") + std::getenv("TESSARK_SOURCE_DIR") +
                                "/tests/platform/mfc/cp1252_case.py";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned byte = 0, lower = 0, upper = 0;
    int rows = 0;
    // A row with a byte above 255 ends the loop before the value is narrowed to BYTE. The row
    // count below then reveals a short or broken listing.
    while (std::fscanf(pipe, "%x %x %x", &byte, &lower, &upper) == 3 && byte < 256) {
        ++rows;
        EXPECT_EQ(Cp1252ToLower(static_cast<BYTE>(byte)), lower) << byte;
        EXPECT_EQ(Cp1252ToUpper(static_cast<BYTE>(byte)), upper) << byte;
    }
    pclose(pipe);
    EXPECT_EQ(rows, 256);
}

TEST(Cp1252Case, ComparesTextsWithoutRegardToCase) {
    struct Case {
        const char* left;
        const char* right;
        int expected;
    };
    // The result is a sign: a text that is a prefix of the other sorts first, so "ab" comes before
    // "AB ". Sharp s is compared as one byte, DF, which is greater than S in either case, and it
    // is not expanded to two letters.
    const Case cases[] = {
        {"Beta", "beta", 0},
        {"\xC9lan", "\xE9LAN", 0},  // E acute against e acute
        {"\x8A"
         "a",
         "\x9A"
         "A",
         0},                  // S caron
        {"\x9F", "\xFF", 0},  // Y diaeresis
        {"abc", "ABD", -1},
        {"ab", "AB ", -1},
        {"\xDF", "SS", 1},  // sharp s has no upper-case byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp1252CompareNoCase(c.left, c.right), c.expected) << c.left << " " << c.right;
    // C0 and DE move up by 0x20 to their lower-case forms. D7 lies between them but is the
    // multiplication sign, so it must stay as it is.
    EXPECT_EQ(Cp1252Lower("Osc \xC0\xD7\xDE"), "osc \xE0\xD7\xFE");
}

}  // namespace
