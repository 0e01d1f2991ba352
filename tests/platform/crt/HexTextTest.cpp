// Bytes as hexadecimal text and back: the digit table, the separators, and
// every pair rule on the texts where the readers it replaced disagreed.
#include "platform/crt/HexText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The separator goes only between bytes, so the loop also tries no bytes and a single byte, where
// no separator may appear whatever it is.
TEST(HexText, BytesToTextInEitherCaseWithASeparatorBetweenBytes) {
    // 0x00 and 0x0A show that a leading zero digit is kept; 0x7F and 0x80 stand on either side of
    // the sign bit of a signed char.
    const Bytes bytes{0x00, 0x0A, 0x7F, 0x80, 0xAB, 0xFF};
    struct Case {
        HexCase letters;
        std::string_view separator;
        std::string_view text;
    };
    const Case cases[] = {
        {HexCase::Upper, "", "000A7F80ABFF"},
        {HexCase::Lower, "", "000a7f80abff"},
        {HexCase::Lower, ",", "00,0a,7f,80,ab,ff"},
        {HexCase::Upper, "-", "00-0A-7F-80-AB-FF"},
        {HexCase::Lower, ", ", "00, 0a, 7f, 80, ab, ff"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BytesToHexText(bytes, c.letters, c.separator), c.text);
        EXPECT_EQ(BytesToHexText(Bytes{}, c.letters, c.separator), "");
        EXPECT_EQ(BytesToHexText(Bytes{0xC3}, c.letters, c.separator), c.letters == HexCase::Upper ? "C3" : "c3");
    }
    // A text's bytes above 0x7F are bytes, not negative characters.
    EXPECT_EQ(BytesToHexText(std::string_view("\x80\xFFHi\0", 5), HexCase::Upper), "80FF486900");
    // Both calls add to the text already there, so the percent sign must survive, and each call
    // picks its own letter case.
    std::string appended = "%";
    AppendHexByte(appended, 0x2F, HexCase::Lower);
    AppendHexByte(appended, 0xE9, HexCase::Upper);
    EXPECT_EQ(appended, "%2fE9");
    // Only the low four bits choose the digit: 0x1B gives the digit for 0xB, so a caller may pass
    // a whole byte without masking it.
    EXPECT_EQ(HexDigitChar(0x1B, HexCase::Upper), 'B');
    EXPECT_EQ(HexDigitChar(0x1B, HexCase::Lower), 'b');
}

TEST(HexText, PairValueReadsTheFirstTwoCharacters) {
    // The two optional columns are the results under HexPairRead::Digits and HexPairRead::Scan;
    // nullopt means the rule cannot read the pair.
    struct Case {
        std::string_view pair;
        std::optional<std::uint8_t> digits;
        std::optional<std::uint8_t> scan;
    };
    // Digits wants a hexadecimal digit in both places. Scan reads like a number parser: it passes
    // a leading blank or sign and stops at the first character that is no digit, so "7G" gives 7
    // and "-1" gives -1, kept as the byte 0xFF. It fails only where no digit is found, as in "G7"
    // or two blanks. Both refuse a text shorter than two characters, and neither looks at a third.
    const Case cases[] = {
        {"7f", 0x7F, 0x7F},
        {"A0z", 0xA0, 0xA0},
        {"7", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"7G", std::nullopt, 0x07},
        {"G7", std::nullopt, std::nullopt},
        {" 7", std::nullopt, 0x07},
        {"-1", std::nullopt, 0xFF},
        {"+F", std::nullopt, 0x0F},
        {"0x", std::nullopt, 0x00},
        {"  ", std::nullopt, std::nullopt},
        {std::string_view("\0001", 2), std::nullopt, std::nullopt},  // a zero byte, then '1'
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pair));
        EXPECT_EQ(HexPairValue(c.pair, HexPairRead::Digits), c.digits);
        EXPECT_EQ(HexPairValue(c.pair, HexPairRead::Scan), c.scan);
    }
}

// One row per text, one column per rule. The rows are where the copies this
// replaces gave different bytes: a pair that one rule reads and another does
// not, a bad pair between good ones, an odd length, case, blanks, nothing.
TEST(HexText, EveryPairRuleOnTheTextsWhereReadersDisagree) {
    // The order here fixes the order of the columns in Case::bytes. A new rule needs a value at
    // the same place in each row; a row left short still compiles and expects no bytes for the
    // missing columns.
    constexpr HexPairRule kRules[] = {
        {HexPairRead::Scan, BadHexPair::Skip},
        {HexPairRead::Scan, BadHexPair::Zero},
        {HexPairRead::Scan, BadHexPair::ZeroDigits},
        {HexPairRead::Digits, BadHexPair::Skip},
        {HexPairRead::Digits, BadHexPair::Zero},
        {HexPairRead::Digits, BadHexPair::ZeroDigits},
    };
    struct Case {
        std::string_view text;
        Bytes bytes[std::size(kRules)];
    };
    // Take "411G42", cut into 41, 1G and 42. Scan reads 1G as 0x01, so its bad-pair choice does
    // not matter. Digits refuses it: Skip drops the pair, Zero puts 0x00, and ZeroDigits replaces
    // only the bad digit, giving 0x10. In "41G142" the pair G1 fails under Scan too, and
    // ZeroDigits gives 0x01. A last character without a partner is dropped under each rule, as
    // "414" shows.
    const Case cases[] = {
        {"", {{}, {}, {}, {}, {}, {}}},
        {"4aF0", {{0x4A, 0xF0}, {0x4A, 0xF0}, {0x4A, 0xF0}, {0x4A, 0xF0}, {0x4A, 0xF0}, {0x4A, 0xF0}}},
        {"41GG42",
         {{0x41, 0x42}, {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}, {0x41, 0x42}, {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}}},
        {"41G142",
         {{0x41, 0x42}, {0x41, 0x00, 0x42}, {0x41, 0x01, 0x42}, {0x41, 0x42}, {0x41, 0x00, 0x42}, {0x41, 0x01, 0x42}}},
        {"411G42",
         {{0x41, 0x01, 0x42},
          {0x41, 0x01, 0x42},
          {0x41, 0x01, 0x42},
          {0x41, 0x42},
          {0x41, 0x00, 0x42},
          {0x41, 0x10, 0x42}}},
        {"414", {{0x41}, {0x41}, {0x41}, {0x41}, {0x41}, {0x41}}},
        {"4", {{}, {}, {}, {}, {}, {}}},
        {"41 23 ",
         {{0x41, 0x02, 0x03},
          {0x41, 0x02, 0x03},
          {0x41, 0x02, 0x03},
          {0x41},
          {0x41, 0x00, 0x00},
          {0x41, 0x02, 0x30}}},
        {"-1+1", {{0xFF, 0x01}, {0xFF, 0x01}, {0xFF, 0x01}, {}, {0x00, 0x00}, {0x01, 0x01}}},
        {"  0x", {{0x00}, {0x00, 0x00}, {0x00, 0x00}, {}, {0x00, 0x00}, {0x00, 0x00}}},
    };
    for (const Case& c : cases) {
        for (size_t rule = 0; rule < std::size(kRules); ++rule) {
            // The number in the trace is the index into kRules, which is also the column of the
            // row that failed.
            SCOPED_TRACE(std::string(c.text) + " rule " + std::to_string(rule));
            EXPECT_EQ(HexPairsToBytes(c.text, kRules[rule]), c.bytes[rule]);
        }
    }
}

TEST(HexText, AtMostTheGivenNumberOfPairsAreRead) {
    const std::string_view text = "0102GG0405";
    EXPECT_EQ(HexPairsToBytes(text, {HexPairRead::Scan, BadHexPair::Zero}, 3), (Bytes{0x01, 0x02, 0x00}));
    // Skipped pairs count: the limit bounds the text read, not the bytes given.
    EXPECT_EQ(HexPairsToBytes(text, {HexPairRead::Scan, BadHexPair::Skip}, 3), (Bytes{0x01, 0x02}));
    // A limit of zero means no pairs at all, not "no limit"; leaving the argument out reads the
    // whole text, as the other tests do.
    EXPECT_EQ(HexPairsToBytes(text, {HexPairRead::Digits, BadHexPair::Zero}, 0), Bytes{});
}

TEST(HexText, EveryByteReadsBackUnderEveryRule) {
    Bytes all;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte < 256; ++byte)
        all.push_back(static_cast<std::uint8_t>(byte));
    for (const HexCase letters : {HexCase::Upper, HexCase::Lower}) {
        // No separator is given, so the text is 512 digits and the pairs line up with the bytes.
        // With no bad pair in it, the choice of BadHexPair must make no difference.
        const std::string text = BytesToHexText(all, letters);
        for (const HexPairRead read : {HexPairRead::Scan, HexPairRead::Digits}) {
            for (const BadHexPair bad : {BadHexPair::Skip, BadHexPair::Zero, BadHexPair::ZeroDigits})
                EXPECT_EQ(HexPairsToBytes(text, {read, bad}), all);
        }
    }
}

}  // namespace
