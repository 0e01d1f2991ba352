/*
 * Fixes the contract of the text helpers: splitting, joining, character removal, prefix tests,
 * escaping and printf-like formatting. The split cases mostly go through a wrapper that returns
 * std::string parts, so that one comparison covers the number, order and content of the parts.
 * Removal, escaping and joining change the CString they are given, so a later expectation in those
 * tests builds on the calls before it.
 */
#include "base/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Parts are copied as C strings, so a part holding a NUL character would be cut there in the
// result.
std::vector<std::string> Split(const char* text, const char* separator, bool trimTrailingFirst = false,
                               bool lineBreaks = false) {
    std::vector<CString> parts;
    SplitString(text, parts, separator, trimTrailingFirst, lineBreaks);
    std::vector<std::string> result;
    for (const CString& part : parts)
        result.emplace_back(part.GetString());
    return result;
}

using Parts = std::vector<std::string>;

TEST(SplitString, PartsAreTrimmedAndEverySeparatorCounts) {
    EXPECT_EQ(Split("  a , b  ", ","), (Parts{"a", "b"}));
    EXPECT_EQ(Split("a,,b", ","), (Parts{"a", "", "b"}));
    EXPECT_EQ(Split("a,b,", ","), (Parts{"a", "b", ""}));
    EXPECT_EQ(Split(",a", ","), (Parts{"", "a"}));
    // Text with nothing but white space gives no parts at all, while an empty field beside a
    // separator, as in the cases above, is kept as an empty part.
    EXPECT_EQ(Split("", ","), Parts{});
    EXPECT_EQ(Split(" \t\r\n\v\f", ","), Parts{});
    EXPECT_EQ(Split("one::two", "::"), (Parts{"one", "two"}));
    EXPECT_EQ(Split("no separator", ";"), (Parts{"no separator"}));
    EXPECT_EQ(Split("a\xA0,b", ","), (Parts{"a\xA0", "b"}));  // 0xA0 is not white space
}

TEST(SplitString, LineBreaksAsSeparators) {
    EXPECT_EQ(Split("a\r\nb\r\n", ",", false, true), (Parts{"a", "b", ""}));
    // The flag drops the trailing line break before breaks become separators, so the empty last
    // part of the case above disappears.
    EXPECT_EQ(Split("a\r\nb\r\n", ",", true, true), (Parts{"a", "b"}));
    // A separator directly followed by a line break counts as one: two parts, with no empty one
    // between them.
    EXPECT_EQ(Split("a,\r\nb", ",", false, true), (Parts{"a", "b"}));
    EXPECT_EQ(Split("a\r\nb", ",", false, false), (Parts{"a\r\nb"}));
    EXPECT_EQ(Split("a\r\nb", "\r\n", false, true), (Parts{"a", "b"}));
}

TEST(SplitString, EmptySeparatorGivesTheCleanedTextAsOnePart) {
    EXPECT_EQ(Split("  a,b  ", ""), (Parts{"a,b"}));
    EXPECT_EQ(Split("x\r\ny", "", false, true), (Parts{"xy"}));  // line breaks became the (empty) separator
    EXPECT_EQ(Split("   ", ""), Parts{});
}

TEST(SplitString, AppendsToWhatIsThere) {
    std::vector<CString> parts{"kept"};
    SplitString("a,b", parts, ",", false, false);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0], "kept");
}

TEST(JoinStrings, SeparatorsBetweenAppendedPartsOnly) {
    const std::vector<CString> parts{"a", "", "b"};
    CString joined;
    JoinStrings(parts, joined, ",", false);
    EXPECT_EQ(joined, "a,,b");
    // Text already in the target is no part, so no separator follows "x=".
    CString skipped = "x=";
    JoinStrings(parts, skipped, ",", true);
    EXPECT_EQ(skipped, "x=a,b");
    CString leadingEmpty;
    // A skipped leading part must not leave its separator behind, as in ";c".
    JoinStrings({"", "c"}, leadingEmpty, ";", true);
    EXPECT_EQ(leadingEmpty, "c");
}

TEST(TextHelpers, RemoveCharsAndPrefixes) {
    CString text = "a-b_c-d";
    RemoveChars(text, "-_");
    EXPECT_EQ(text, "abcd");
    RemoveChars(text, "");
    EXPECT_EQ(text, "abcd");

    EXPECT_TRUE(StartsWith("Tessark", "Tess"));
    EXPECT_FALSE(StartsWith("Tessark", "tess"));
    EXPECT_FALSE(StartsWith("Te", "Tess"));
    // An empty prefix matches nothing, not even empty text; callers can't rely on the usual
    // convention that it matches everything.
    EXPECT_FALSE(StartsWith("", ""));
    EXPECT_FALSE(StartsWith("abc", ""));
    EXPECT_TRUE(StartsWithNoCase("Tessark", "tESS"));
    EXPECT_FALSE(StartsWithNoCase("\xC9t", "\xE9"));  // case folding is ASCII only
    EXPECT_FALSE(StartsWithNoCase("", ""));
}

TEST(EscapeText, EscapesAndUnescapesInverse) {
    // Two characters, a backslash and a t. Escaping makes them three, and unescaping must take the
    // doubled backslash as a pair instead of finding a tab escape in its second half.
    CString text = "\\t";
    EXPECT_TRUE(EscapeText(text));
    EXPECT_EQ(text, "\\\\t");
    EXPECT_TRUE(UnescapeText(text));
    EXPECT_EQ(text, "\\t");

    CString plain = "nothing";
    EXPECT_FALSE(EscapeText(plain));
    EXPECT_FALSE(UnescapeText(plain));

    struct Case {
        const char* raw;
        const char* unescaped;
        bool replaced;
    };
    // Unknown escapes and a lone backslash at the end stay as they are. In the last case the
    // backslash that results is not read again together with the n.
    const Case unescapes[] = {
        {"a\\tb", "a\tb", true},
        {"\\r\\n", "\r\n", true},
        {"\\x", "\\x", false},
        {"end\\", "end\\", false},
        {"\\\\n", "\\n", true},
    };
    for (const Case& c : unescapes) {
        CString value = c.raw;
        EXPECT_EQ(UnescapeText(value), c.replaced) << c.raw;
        EXPECT_EQ(value, c.unescaped) << c.raw;
    }

    for (const char* original : {"", "a\\b", "tab\there", "\r\n\\\\n", "\\", "x\\n\n\\"}) {
        CString value = original;
        EscapeText(value);
        UnescapeText(value);
        EXPECT_EQ(value, original);
    }
}

TEST(FormatText, TypedRuntimeFormatting) {
    EXPECT_EQ(FormatText("%s-%d", CString("pin"), 3), "pin-3");
    EXPECT_EQ(FormatText("%.8g", 0.1), "0.1");
    // The exponent has three digits, where standard C formatting gives "1e+20".
    EXPECT_EQ(FormatText("%g", 1e20), "1e+020");
    // A conversion without an argument left gives empty text.
    EXPECT_EQ(FormatText("%d %d", 5), "5 ");
    int written = 12;
    // %n uses up its argument without writing through it, so "x" goes to the first %s and the
    // second has none.
    EXPECT_EQ(FormatText(CString("%n|%s|%s"), &written, "x"), "|x|");
    EXPECT_EQ(written, 12);
    // A zero character is kept and counted; it does not end the text.
    EXPECT_EQ(FormatText("%c%c", 'a', 0).GetLength(), 2);
}

}  // namespace
