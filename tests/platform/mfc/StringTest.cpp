/*
 * Pins down how CString behaves at its edges: zero bytes, arguments out of range, empty search
 * texts and bytes above 0x7F. Each test builds its own strings and shares nothing with the others,
 * except that one switches the locale of the whole process and puts it back. Extraction and
 * editing clamp their positions and counts, whereas indexed access, Truncate and ReleaseBuffer
 * throw CInvalidArgException.
 */
#include "platform/mfc/Exceptions.h"
#include "platform/mfc/String.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(MfcString, LengthCountsBytesIncludingZeros) {
    // The explicit length keeps the zero and the 'b'; without it the literal would be read as "a".
    CString text("a\0b", 3);
    EXPECT_EQ(text.GetLength(), 3);
    EXPECT_EQ(text[2], 'b');
    EXPECT_NE(text, CString("a"));
    EXPECT_TRUE(CString().IsEmpty());
    EXPECT_EQ(CString(static_cast<LPCTSTR>(nullptr)), "");
}

TEST(MfcString, ExtractionClampsItsArguments) {
    const CString text("abcdef");
    struct Case {
        CString actual;
        const char* expected;
    };
    // A negative count acts as zero and one that is too large stops at the end. A negative start
    // becomes 0 without shortening the count, so Mid(-5, 2) still gives two characters.
    const Case cases[] = {
        {text.Left(2), "ab"},
        {text.Left(-1), ""},
        {text.Left(99), "abcdef"},
        {text.Right(2), "ef"},
        {text.Right(99), "abcdef"},
        {text.Right(-3), ""},
        {text.Mid(2), "cdef"},
        {text.Mid(2, 2), "cd"},
        {text.Mid(-5, 2), "ab"},
        {text.Mid(4, 99), "ef"},
        {text.Mid(9), ""},
        {text.Mid(1, -1), ""},
        {text.SpanIncluding("cba"), "abc"},
        {text.SpanExcluding("dx"), "abc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(MfcString, Searching) {
    const CString text("a.b.c");
    EXPECT_EQ(text.Find('.'), 1);
    EXPECT_EQ(text.Find('.', 2), 3);
    EXPECT_EQ(text.Find('x'), -1);
    EXPECT_EQ(text.Find('.', 99), -1);
    EXPECT_EQ(text.Find("b.c"), 2);
    EXPECT_EQ(text.Find(""), 0);
    EXPECT_EQ(text.ReverseFind('.'), 3);
    EXPECT_EQ(text.FindOneOf("cb"), 2);
    EXPECT_EQ(text.FindOneOf(""), -1);
}

TEST(MfcString, TokenizeSkipsEmptyTokensAndEndsWithMinusOne) {
    CString text(";;alpha;beta;;");
    int position = 0;
    EXPECT_EQ(text.Tokenize(";", position), "alpha");
    EXPECT_EQ(text.Tokenize(";", position), "beta");
    // Only separators remain after "beta", so this call returns an empty text and sets position to
    // -1, which is what ends a token loop.
    EXPECT_EQ(text.Tokenize(";", position), "");
    EXPECT_EQ(position, -1);
}

TEST(MfcString, ChangingInPlace) {
    CString text("one two two");
    EXPECT_EQ(text.Replace("two", "2"), 2);
    EXPECT_EQ(text, "one 2 2");
    EXPECT_EQ(text.Replace("", "x"), 0);
    EXPECT_EQ(text.Replace(' ', '_'), 2);
    EXPECT_EQ(text.Remove('_'), 2);
    EXPECT_EQ(text, "one22");
    // Insert returns the new length: "one22" has 5 characters, so 6. The position 99 below is
    // clamped to the end, which makes it an append.
    EXPECT_EQ(text.Insert(3, '-'), 6);
    EXPECT_EQ(text.Insert(99, "!"), 7);
    EXPECT_EQ(text, "one-22!");
    // Removes "-22" and leaves "one!", 4 long. The next call takes "e!", as its count stops at the
    // end.
    EXPECT_EQ(text.Delete(3, 3), 4);
    EXPECT_EQ(text.Delete(2, 99), 2);
    EXPECT_EQ(text, "on");
    EXPECT_EQ(text.MakeReverse(), "no");
}

TEST(MfcString, CaseAndWhiteSpaceAreAsciiOnlyWhateverTheLocale) {
    // A Latin-1 locale would otherwise treat 0xE9 as a letter and 0xA0 as space.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the text behind the pointer.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.ISO-8859-1");

    CString text("Abc\xE9\xC9z");
    EXPECT_EQ(CString(text).MakeUpper(), "ABC\xE9\xC9Z");
    EXPECT_EQ(CString(text).MakeLower(), "abc\xE9\xC9z");
    EXPECT_EQ(CString("ABC").CompareNoCase("abc"), 0);
    EXPECT_NE(CString("\xC9").CompareNoCase("\xE9"), 0);
    // '_' is 0x5F, above 'A' (0x41) but below 'a' (0x61), so the result shows that case is folded
    // to lower, not upper.
    EXPECT_LT(CString("_").CompareNoCase("a"), 0);
    EXPECT_LT(CString("ab").CompareNoCase("ABC"), 0);

    EXPECT_EQ(CString(" \t\r\n\v\fx \xA0\x85").Trim(), "x \xA0\x85");
    EXPECT_EQ(CString("\xA0x\xA0").TrimLeft(), "\xA0x\xA0");
    EXPECT_EQ(CString("xxaxx").Trim('x'), "a");
    EXPECT_EQ(CString("abcab").TrimRight("ba"), "abc");

    std::setlocale(LC_ALL, saved.c_str());
}

TEST(MfcString, CompareIsUnsignedByteOrder) {
    // 0xE9 is 233 as an unsigned byte but -23 as a signed char, which would sort before 'a' (97).
    EXPECT_LT(CString("a").Compare("\xE9"), 0);
    EXPECT_LT(CString("ab"), CString("abc"));
    EXPECT_GT(CString("b"), "a");
    EXPECT_TRUE("a" < CString("b"));
    EXPECT_EQ(CString("x") + "y" + 'z' + CString("!"), "xyz!");
}

TEST(MfcString, BufferAccess) {
    CString text("abc");
    char* buffer = text.GetBuffer(10);
    // Ten characters were asked for, and the eleventh byte is for the closing zero.
    std::snprintf(buffer, 11, "%s", "hello");
    text.ReleaseBuffer();
    EXPECT_EQ(text, "hello");
    text.GetBufferSetLength(2);
    text.ReleaseBuffer(2);
    EXPECT_EQ(text, "he");
    EXPECT_THROW(text.ReleaseBuffer(50), CInvalidArgException);
}

TEST(MfcString, FormatTakesTextsAndNumbers) {
    CString text;
    text.Format("%s=%d %g", CString("x"), 5, 1e20);
    // The exponent has at least three digits here; the C library on Linux would print 1e+20.
    EXPECT_EQ(text, "x=5 1e+020");
    text.AppendFormat("%c", 'A');
    EXPECT_EQ(text, "x=5 1e+020A");
}

TEST(MfcString, OutOfRangeIndexesThrow) {
    CString text("ab");
    // Index 2 equals the length and is already out of range; the last valid index is 1.
    EXPECT_THROW(text.GetAt(2), CInvalidArgException);
    EXPECT_THROW(text.SetAt(-1, 'x'), CInvalidArgException);
    EXPECT_THROW(text.Truncate(3), CInvalidArgException);
}

}  // namespace
