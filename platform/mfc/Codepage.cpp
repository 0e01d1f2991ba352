/*
 * Converts texts between Windows-1252, UTF-16 and UTF-8, and folds case in Windows-1252. The
 * conversions go through single Unicode code points: one side is decoded, surrogate pairs and
 * malformed bytes are dealt with there, and the code point is encoded for the other side. Input
 * that cannot be represented gives a replacement character instead of an error. Case folding is
 * separate and rests on two tables computed at compile time, the upper one derived from the lower,
 * so results don't depend on the process locale.
 */
#include "platform/mfc/Codepage.h"

#include <algorithm>
#include <array>

namespace {

// 0x80 to 0x9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

constexpr char kReplacement = '?';

// Takes a char32_t so that the same test serves UTF-16 units and decoded UTF-8 code points.
bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point up to U+10FFFF that is not a surrogate; the callers see to that. The lead
// byte tells the length and the following bytes carry six bits each: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t character) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (character >> 18));
        out += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

// Decodes one UTF-8 character at text[at]; returns its length, or 0 when the
// bytes there are malformed (overlong, surrogate, beyond U+10FFFF, cut short).
size_t DecodeUtf8(std::string_view text, size_t at, char32_t& character) {
    // Plain char may be signed, so the bytes are compared as unsigned values.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        character = lead;
        // C0 and C1 could only start overlong forms, and F5 upwards only values beyond U+10FFFF.
        // Those and stray continuation bytes (80 to BF) fall through to the final branch.
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, character = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, character = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, character = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop so that a character cut short by the end of the text is not read
    // past it.
    if (text.size() - at < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80)
            return 0;
        character = (character << 6) | (next & 0x3F);
    }
    // The minimum catches overlong forms that the lead byte alone does not reveal: E0 80 80
    // decodes to 0, below the 0x800 that three bytes must reach.
    if (character < minimum || character > 0x10FFFF || IsHighSurrogate(character) || IsLowSurrogate(character))
        return 0;
    return length;
}

}  // namespace

char16_t Cp1252ToUnicode(BYTE byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return kHighControls[byte - 0x80];
    return byte;
}

// Code points that equal their byte pass straight through, and the rest are searched for in the
// table, where the position gives the byte: U+20AC is at index 0 and becomes 0x80. U+0080 is in
// neither group and becomes '?'.
char UnicodeToCp1252(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    for (size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == character)
            return static_cast<char>(0x80 + i);
    }
    return kReplacement;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (char byte : bytes)
        out += Cp1252ToUnicode(static_cast<BYTE>(byte));
    return out;
}

std::string Utf16ToCp1252(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        // The size test comes before text[i + 1] is looked at. A surrogate without its partner
        // goes on to UnicodeToCp1252, which finds no byte for it.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A character beyond the first plane has no byte.
            ++i;
            out += kReplacement;
            continue;
        }
        out += UnicodeToCp1252(unit);
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Each half holds ten bits above an offset of 0x10000: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = U+1F600. The increment consumes the low half.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00));
            continue;
        }
        if (IsHighSurrogate(unit) || IsLowSurrogate(unit))
            out += kReplacement;
        else
            AppendUtf8(out, unit);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char byte : bytes)
        AppendUtf8(out, Cp1252ToUnicode(static_cast<BYTE>(byte)));
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t character = 0;
        size_t length = DecodeUtf8(text, at, character);
        if (length == 0) {
            out += kReplacement;
            // Only one byte is skipped, so decoding can resume at the next valid lead byte. A
            // final E2 82 thus gives two '?'.
            ++at;
            continue;
        }
        out += UnicodeToCp1252(character);
        at += length;
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        char32_t character = 0;
        const size_t length = DecodeUtf8(text, at, character);
        if (length == 0) {
            out += static_cast<char16_t>(kReplacement);
            ++at;
            continue;
        }
        // UTF-16 needs a pair from U+10000 on. Taking off 0x10000 leaves twenty bits, the upper
        // ten for the first unit and the lower ten for the second; U+10000 itself becomes D800
        // DC00.
        if (character >= 0x10000) {
            character -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (character >> 10));
            out += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
        } else {
            out += static_cast<char16_t>(character);
        }
        at += length;
    }
    return out;
}

namespace {

// 0xD7 is the multiplication sign in the middle of the capital letters, hence the exclusion. 0x9F
// is not covered here; MakeLowerTable sets it by itself.
constexpr bool HasLowerPair(unsigned byte) {
    return (byte >= 'A' && byte <= 'Z') || byte == 0x8A || byte == 0x8C || byte == 0x8E ||
           (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
}

constexpr BYTE LowerOf(unsigned byte) {
    if (byte == 0x8A || byte == 0x8C || byte == 0x8E)
        return static_cast<BYTE>(byte + 0x10);
    return static_cast<BYTE>(HasLowerPair(byte) ? byte + 0x20 : byte);
}

constexpr std::array<BYTE, 256> MakeLowerTable() {
    std::array<BYTE, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = LowerOf(byte);
    // Y with diaeresis is the one pair that is not 0x10 or 0x20 apart.
    table[0x9F] = 0xFF;
    return table;
}

// Inverts the lower-case table. Starting from identity matters: bytes that are no letter's lower
// case, such as 0xDF and 0xF7, keep their own value.
constexpr std::array<BYTE, 256> MakeUpperTable() {
    std::array<BYTE, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte)
        table[byte] = static_cast<BYTE>(byte);
    for (unsigned byte = 0; byte < 256; ++byte) {
        // kLowerTable is declared further down, so the table is built by a call here, at compile
        // time.
        const BYTE lower = MakeLowerTable()[byte];
        if (lower != byte)
            table[lower] = static_cast<BYTE>(byte);
    }
    return table;
}

constexpr std::array<BYTE, 256> kLowerTable = MakeLowerTable();
constexpr std::array<BYTE, 256> kUpperTable = MakeUpperTable();

}  // namespace

BYTE Cp1252ToLower(BYTE byte) {
    return kLowerTable[byte];
}

BYTE Cp1252ToUpper(BYTE byte) {
    return kUpperTable[byte];
}

std::string Cp1252Lower(std::string_view bytes) {
    std::string lower(bytes);
    // The cast to BYTE keeps letters above 0x7F from becoming negative indexes where char is
    // signed.
    for (char& c : lower)
        c = static_cast<char>(kLowerTable[static_cast<BYTE>(c)]);
    return lower;
}

// Returns exactly -1, 0 or 1. Folding to lower case decides where signs sort: "_" (0x5F) comes
// before "A", which counts as 0x61. If one text is a prefix of the other, the shorter comes first,
// so "abc" against "ABCD" gives -1.
int Cp1252CompareNoCase(std::string_view left, std::string_view right) {
    const size_t common = std::min(left.size(), right.size());
    for (size_t i = 0; i < common; ++i) {
        const BYTE a = kLowerTable[static_cast<BYTE>(left[i])];
        const BYTE b = kLowerTable[static_cast<BYTE>(right[i])];
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}
