/*
 * Checks RegistryFile, which turns registry text into keys with typed values and back again,
 * entirely in memory. Text goes in through Parse, FindValue looks at the result, SetValue and
 * CreateKey change it, and Serialize gives the text that the tests search or parse again. Values
 * are compared as raw bytes, so the helpers Bytes and Utf16 build the expected data, with strings
 * as little-endian UTF-16. The last test covers the two conversions between UTF-8 and UTF-16
 * directly.
 */
#include "platform/win/RegistryFile.h"

#include <gtest/gtest.h>

namespace {

// Takes ints so that lists such as {0x2a, 0, 0xff} need no casts; each is cut to its low byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Appends one UTF-16 terminator, so "A" gives 41 00 00 00. The conversion result is used
// unchecked, which means the text must be valid UTF-8.
std::vector<std::uint8_t> Utf16(std::string_view text) {
    auto units = *Utf8ToUtf16Bytes(text);
    units.push_back(0);
    units.push_back(0);
    return units;
}

constexpr const char* kKey = "HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark";

TEST(RegistryFile, ReadsEveryValueForm) {
    const RegistryFile file = RegistryFile::Parse(
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\r\n"
        "\"Text\"=\"a \\\"quoted\\\" \\\\ path \xC3\xA9\"\r\n"
        "@=\"default\"\r\n"
        "\"Number\"=dword:0000002a\r\n"
        "\"Bytes\"=hex:01,02,ff\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Expand\"=hex(2):41,00,00,00\r\n"
        "\"Multi\"=hex(7):41,00,00,00,00,00\r\n"
        "\"Long\"=hex:01,02,\\\r\n"
        "  03,04\r\n");
    struct Case {
        // An empty name stands for the key's default value, written as @ in the text.
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // A dword is written as a hexadecimal number but stored low byte first, so 0000002a becomes 2a
    // 00 00 00. The "Long" entry runs on after a trailing backslash, and its two lines join into
    // 1, 2, 3, 4.
    const Case cases[] = {
        {"Text", kRegistryTypeString, Utf16("a \"quoted\" \\ path \xC3\xA9")},
        {"", kRegistryTypeString, Utf16("default")},
        {"Number", kRegistryTypeDword, Bytes({0x2a, 0, 0, 0})},
        {"Bytes", kRegistryTypeBinary, Bytes({1, 2, 0xff})},
        {"Empty", kRegistryTypeBinary, {}},
        {"Expand", kRegistryTypeExpandString, Bytes({0x41, 0, 0, 0})},
        {"Multi", kRegistryTypeMultiString, Bytes({0x41, 0, 0, 0, 0, 0})},
        {"Long", kRegistryTypeBinary, Bytes({1, 2, 3, 4})},
    };
    for (const Case& c : cases) {
        const RegistryValue* value = file.FindValue(kKey, c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.data) << c.name;
    }
}

TEST(RegistryFile, KeysAndNamesCompareWithoutAsciiCase) {
    // There is no header line here and the line ends are bare LF, yet the text must parse.
    RegistryFile file = RegistryFile::Parse("[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\n\"Show Toolbox\"=hex:01,00,00,00\n");
    EXPECT_TRUE(file.HasKey("hkey_current_user\\SOFTWARE\\kelvrin\\tessark"));
    EXPECT_TRUE(file.HasKey("HKEY_CURRENT_USER\\Software"));  // implied by the key below it
    // Paths match by whole components, so a mere prefix of "Software" is not a key.
    EXPECT_FALSE(file.HasKey("HKEY_CURRENT_USER\\Soft"));
    ASSERT_NE(file.FindValue("HKEY_CURRENT_USER\\software\\KELVRIN\\Tessark", "show toolbox"), nullptr);

    // The result tells whether anything changed: the first byte goes from 1 to 0 here, while the
    // repeat below stores the same bytes and returns false.
    EXPECT_TRUE(file.SetValue(kKey, {"SHOW TOOLBOX", kRegistryTypeBinary, Bytes({0, 0, 0, 0})}));
    EXPECT_FALSE(file.SetValue(kKey, {"show toolbox", kRegistryTypeBinary, Bytes({0, 0, 0, 0})}));
    const std::string text = file.Serialize();
    // The spelling from the parsed text survives writes that used other casing.
    EXPECT_NE(text.find("\"Show Toolbox\"=hex:00,00,00,00"), std::string::npos) << text;
}

TEST(RegistryFile, KeepsLinesItCannotRead) {
    const std::string original =
        "Windows Registry Editor Version 5.00\n"
        "; a note\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\n"
        "\"Good\"=dword:00000001\n"
        "\"Odd\"=qword:12\n"
        "garbage without quotes\n"
        "\"Removed\"=-\n"
        "\n"
        "[-HKEY_CURRENT_USER\\Software\\Old]\n"
        "\"Kept\"=dword:00000002\n";
    RegistryFile file = RegistryFile::Parse(original);
    // An unknown value form is kept as text but cannot be looked up.
    EXPECT_EQ(file.FindValue(kKey, "Odd"), nullptr);
    EXPECT_FALSE(file.HasKey("HKEY_CURRENT_USER\\Software\\Old"));
    file.SetValue(kKey, {"New", kRegistryTypeDword, Bytes({3, 0, 0, 0})});
    const std::string text = file.Serialize();
    // The deleted-key header and the line below it are searched as one string, because "Kept"
    // would end up under another key if the two were separated.
    for (const char* line : {"; a note\n", "\"Odd\"=qword:12\n", "garbage without quotes\n", "\"Removed\"=-\n",
                             "[-HKEY_CURRENT_USER\\Software\\Old]\n\"Kept\"=dword:00000002\n",
                             "\"Good\"=dword:00000001\n", "\"New\"=dword:00000003\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n"
                                                      << text;
}

TEST(RegistryFile, WritesTextsThatReadBackAsTheSameBytes) {
    RegistryFile file;
    file.CreateKey(kKey);
    // Most of these would be damaged by a simple quoted or dword form: a line break, a string
    // without its terminator, the unpaired surrogate D800, and a dword of two bytes instead of
    // four. The names also cover escaping and the default value.
    const RegistryValue values[] = {
        {"Plain", kRegistryTypeString, Utf16("C:\\Program Files\\\"x\"")},
        {"Line break", kRegistryTypeString, Utf16("a\r\nb")},
        {"No terminator", kRegistryTypeString, Bytes({0x41, 0})},
        {"Lone surrogate", kRegistryTypeString, Bytes({0x00, 0xD8, 0, 0})},
        {"Short dword", kRegistryTypeDword, Bytes({1, 2})},
        {"Quote \" and \\", kRegistryTypeBinary, Bytes({9})},
        {"", kRegistryTypeBinary, Bytes({7})},
    };
    for (const RegistryValue& value : values)
        file.SetValue(kKey, value);
    const RegistryFile reread = RegistryFile::Parse(file.Serialize());
    for (const RegistryValue& value : values) {
        const RegistryValue* found = reread.FindValue(kKey, value.name);
        ASSERT_NE(found, nullptr) << value.name;
        EXPECT_EQ(found->type, value.type) << value.name;
        EXPECT_EQ(found->data, value.data) << value.name;
    }
    // Ordinary text must stay readable in quotes, with a backslash put before each backslash and
    // quote.
    EXPECT_NE(file.Serialize().find("\"Plain\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"\n"), std::string::npos);
}

TEST(RegistryFile, CreatesKeysWithTheirParentsAndListsSubKeys) {
    RegistryFile file;
    EXPECT_TRUE(file.CreateKey(kKey));
    // Creating kKey has already made its parents, so this differently cased path exists and
    // nothing is created.
    EXPECT_FALSE(file.CreateKey("hkey_current_user\\software"));
    file.CreateKey("HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark\\FLStudio");
    file.CreateKey("HKEY_CURRENT_USER\\Software\\Other");
    // Direct children alone are listed; Tessark and FLStudio lie deeper.
    EXPECT_EQ(file.SubKeyNames("HKEY_CURRENT_USER\\Software"), (std::vector<std::string>{"Kelvrin", "Other"}));
    EXPECT_EQ(file.SubKeyNames("HKEY_CURRENT_USER"), (std::vector<std::string>{"Software"}));
    // Parents made on the way get sections of their own, but the bare root does not. One blank
    // line separates sections and none follows the last.
    EXPECT_EQ(file.Serialize(),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_CURRENT_USER\\Software]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Kelvrin]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Kelvrin\\Tessark\\FLStudio]\n\n"
              "[HKEY_CURRENT_USER\\Software\\Other]\n");
}

TEST(RegistryFile, LaterDuplicatesWinAndAreDroppedOnWrite) {
    // Both the key and the value name differ in case alone, so the two sections describe one value
    // and the second line decides it.
    RegistryFile file = RegistryFile::Parse(
        "[HKEY_CURRENT_USER\\A]\n\"v\"=dword:00000001\n"
        "[HKEY_CURRENT_USER\\a]\n\"V\"=dword:00000002\n");
    ASSERT_NE(file.FindValue("HKEY_CURRENT_USER\\A", "v"), nullptr);
    EXPECT_EQ(file.FindValue("HKEY_CURRENT_USER\\A", "v")->data[0], 2);
    EXPECT_TRUE(file.SetValue("HKEY_CURRENT_USER\\A", {"v", kRegistryTypeDword, Bytes({5, 0, 0, 0})}));
    const std::string text = file.Serialize();
    // Neither old line may remain: since later lines win, a leftover could override the new value
    // on the next read.
    EXPECT_EQ(text.find("dword:00000001"), std::string::npos) << text;
    EXPECT_EQ(text.find("dword:00000002"), std::string::npos) << text;
    EXPECT_NE(text.find("\"v\"=dword:00000005"), std::string::npos) << text;
}

TEST(Utf16Conversion, RejectsMalformedInput) {
    // This lead byte calls for a continuation byte that is not there.
    EXPECT_FALSE(Utf8ToUtf16Bytes("\xC3"));
    EXPECT_FALSE(Utf8ToUtf16Bytes("\xC0\x80"));      // overlong
    EXPECT_FALSE(Utf8ToUtf16Bytes("\xED\xA0\x80"));  // surrogate
    // The bytes encode U+1F3B5. Less 0x10000 that is 0xF3B5, whose upper bits 0x3C give D83C and
    // lower ten bits 0x3B5 give DFB5, each stored low byte first.
    EXPECT_EQ(*Utf8ToUtf16Bytes("\xF0\x9F\x8E\xB5"), Bytes({0x3C, 0xD8, 0xB5, 0xDF}));
    const auto back = Bytes({0x3C, 0xD8, 0xB5, 0xDF});
    EXPECT_EQ(*Utf16BytesToUtf8(back.data(), back.size()), "\xF0\x9F\x8E\xB5");
}

}  // namespace
