// The braced GUID text that device and driver identifiers are stored in:
// fields most significant digit first, upper case out, either case in.
#include "platform/win/Guid.h"

#include <gtest/gtest.h>

namespace {

// Each byte is its index times 17, giving 00, 11, 22 up to FF, so the printed text shows where
// each byte ended up.
TEST(GuidText, MemoryBytesPrintFieldByField) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 17);
    const GUID guid = GuidFromBytes(bytes);
    // The first three fields are read lowest byte first: 00 11 22 33 becomes 0x33221100.
    EXPECT_EQ(guid.Data1, 0x33221100u);
    EXPECT_EQ(guid.Data2, 0x5544u);
    EXPECT_EQ(guid.Data3, 0x7766u);
    // The last eight bytes keep their order in memory.
    EXPECT_EQ(guid.Data4[0], 0x88u);
    EXPECT_EQ(guid.Data4[7], 0xFFu);
    EXPECT_EQ(GuidText(guid), "{33221100-5544-7766-8899-AABBCCDDEEFF}");
}

TEST(GuidText, ParsesEitherCaseAndPrintsBack) {
    const GUID expected = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    for (const char* text : {"{01234567-89AB-CDEF-0123-456789ABCDEF}", "{01234567-89ab-cdef-0123-456789abcdef}"}) {
        GUID guid{};
        ASSERT_TRUE(ParseGuidText(text, guid)) << text;
        EXPECT_TRUE(guid == expected) << text;
        EXPECT_EQ(GuidText(guid), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
    }
}

TEST(GuidText, RefusesAnythingButTheBracedFormAndLeavesTheGuid) {
    // Differs from zero and from the digits used in the rows below, so even a partly written
    // result would be noticed.
    const GUID kept = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    // The last row passes its length, 38, because a plain literal would end at the embedded zero.
    // That is the right length for the form, so the zero byte alone must cause the refusal.
    const std::string_view bad[] = {
        "",
        "joystick",
        "33221100-5544-7766-8899-AABBCCDDEEFF",
        "(33221100-5544-7766-8899-AABBCCDDEEFF)",
        "{33221100-5544-7766-8899-AABBCCDDEEF}",
        "{33221100-5544-7766-8899-AABBCCDDEEFG}",
        "{33221100+5544-7766-8899-AABBCCDDEEFF}",
        "{33221100-5544-7766-8899+AABBCCDDEEFF}",
        "{33221100-5544-7766-8899-AABBCCDDEEFF}x",
        "{3322110 -5544-7766-8899-AABBCCDDEEFF}",
        std::string_view("{33221100-5544-7766-8899-AABBCCDD\0EFF}", 38),
    };
    for (std::string_view text : bad) {
        // A new copy for each row, so a change made by one row cannot affect the next.
        GUID guid = kept;
        EXPECT_FALSE(ParseGuidText(text, guid)) << text;
        EXPECT_TRUE(guid == kept) << text;
    }
}

}  // namespace
