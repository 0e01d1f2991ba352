/*
 * Searches, overwrites and cuts texts by byte position, converts between text, hexadecimal and
 * binary digits, reads note names and shifts 32-bit integers. The functions share no state and may
 * be called in any order. Positions count bytes from 0 and are checked or clamped before the
 * common slicing helper runs. Input that does not fit gives a fallback result, such as 0, -1, an
 * empty text or the text unchanged.
 */
#include "components/values/TextCodes.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/StringHelpers.h"
#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"

namespace {

constexpr int64_t kNotFound = -1;

// The view borrows the string's bytes, so the string must outlive it unchanged.
std::string_view Bytes(const CString& text) {
    return text.View();
}

int64_t Length(const CString& text) {
    return text.GetLength();
}

// Callers pass a start within the text and a count that is not negative; the casts would turn a
// negative value into a huge one, and substr throws on a start past the end.
CString Slice(const CString& text, int64_t first, int64_t count) {
    return CString(Bytes(text).substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

// The pairs of a hexadecimal text as the "%X" scan reads them; a pair
// without a number gives nothing.
std::vector<uint8_t> HexPairBytes(const CString& text) {
    return HexPairsToBytes(Bytes(text), {HexPairRead::Scan, BadHexPair::Skip});
}

// A byte read on its own with atol: a digit's value, anything else 0.
int32_t DigitByteValue(char byte) {
    // atol reads up to a terminator, so the single byte needs its own zero after it.
    const char text[2] = {byte, '\0'};
    return CrtAtol(text);
}

// An octave digit 0 to 8 gives 12 x (digit + 1); any other byte nothing.
std::optional<int32_t> OctaveOffset(char byte) {
    if (byte < '0' || byte > '8')
        return std::nullopt;
    return 12 * (byte - '0' + 1);
}

// Semitones above C in either case; C itself and any unknown letter give 0.
int32_t LetterOffset(char letter) {
    switch (AsciiToUpper(letter)) {
        case 'D':
            return 2;
        case 'E':
            return 4;
        case 'F':
            return 5;
        case 'G':
            return 7;
        case 'A':
            return 9;
        case 'B':
            return 11;
        default:
            return 0;
    }
}

}  // namespace

int32_t FindText(CString text, CString sought, bool caseSensitive, bool fromEnd) {
    if (!caseSensitive) {
        text.MakeUpper();
        sought.MakeUpper();
    }
    // A search for an empty text would succeed at once, so it is answered as not found beforehand.
    if (sought.IsEmpty())
        return kNotFound;
    // From the end the fit is tested against the whole text, so occurrences
    // that overlap the one after them count ("aa" in "aaa" is at 1).
    const size_t found = fromEnd ? Bytes(text).rfind(Bytes(sought)) : Bytes(text).find(Bytes(sought));
    return found == std::string_view::npos ? kNotFound : static_cast<int32_t>(found);
}

CString OverwriteText(const CString& text, int32_t position, const CString& replacement) {
    const int64_t length = Length(text);
    if (position < 0 || position >= length)
        return text;
    std::string result(Bytes(text).substr(0, static_cast<size_t>(position)));
    result += Bytes(replacement);
    // What remains of the original behind the replacement. "abcdef" with "XY" at 2 leaves 6 - 2 -
    // 2 = 2, giving "abXYef".
    const int64_t rest = length - Length(replacement) - position;
    if (rest >= 1)
        result += Bytes(text).substr(static_cast<size_t>(length - rest));
    // The result never outgrows the original: "XYZ" at 4 in "abcdef" is cut to "abcdXY".
    result.resize(std::min(result.size(), static_cast<size_t>(length)));
    return CString(std::move(result));
}

CString TextHead(const CString& text, int32_t position) {
    if (position < 1)
        return CString();
    return Slice(text, 0, std::min<int64_t>(position, Length(text)));
}

CString TextTail(const CString& text, int32_t position) {
    // A negative position counts as 0 and returns the whole text.
    const int64_t from = std::max<int64_t>(position, 0);
    if (from >= Length(text))
        return CString();
    return Slice(text, from, Length(text) - from);
}

CString SubText(const CString& text, int32_t start, int32_t count) {
    const int64_t length = Length(text);
    if (start < 0 || start >= length || count < 1)
        return CString();
    // The count is limited to what follows the start, so a large count simply reads to the end.
    return Slice(text, start, std::min<int64_t>(count, length - start));
}

CString TextToHex(const CString& text) { return CString(BytesToHexText(Bytes(text), HexCase::Upper)); }

CString HexToText(const CString& text) {
    const std::vector<uint8_t> bytes = HexPairBytes(text);
    return CString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

CString BinaryDigitsToHex(const CString& text) {
    CString result;
    std::string_view rest = Bytes(text);
    while (!rest.empty()) {
        // Groups of eight are taken from the right, so only the leftmost may be shorter:
        // "101000001" splits into "1" and "01000001" and gives "0141".
        const std::string_view group = rest.substr(rest.size() - std::min<size_t>(8, rest.size()));
        int32_t value = 0;
        int32_t weight = 1;
        for (size_t k = group.size(); k-- > 0; weight *= 2)
            value += weight * DigitByteValue(group[k]);
        // Later groups are more significant and therefore go in front.
        result = FormatText("%02X", value) + result;
        rest.remove_suffix(group.size());
    }
    return result;
}

CString HexToBinaryDigits(const CString& text) {
    CString result;
    for (const uint8_t byte : HexPairBytes(text)) {
        // The bits written as a decimal number, most significant first.
        int32_t digits = 0;
        // Byte 0x41 becomes the decimal number 1000001, which the eight-digit padding turns into
        // "01000001". The largest, 11111111, fits in 32 bits.
        for (int bit = 7; bit >= 0; --bit)
            digits = digits * 10 + ((byte >> bit) & 1);
        result += FormatText("%08d", digits);
    }
    return result;
}

int32_t HexToInt(const CString& text) {
    // Values above 0x7FFFFFFF come out negative; a text without a readable number gives 0.
    return static_cast<int32_t>(CrtScanHex32(Bytes(text)).value_or(0));
}

int32_t NoteNameToNumber(CString text) {
    text.Trim();
    if (text.GetLength() < 2)
        return 0;
    const char second = text[1];
    // The blank stands for a missing third character and adds no octave.
    const char third = text.GetLength() > 2 ? text[2] : ' ';
    int32_t number = LetterOffset(text[0]);
    // The second character is either an accidental or the octave digit. "C#4" gives 0 + 1 + 60 =
    // 61, "A4" gives 9 + 60 = 69. Only a lower-case 'b' lowers the note.
    if (second == '#')
        number += 1;
    else if (second == 'b')
        number -= 1;
    else
        number += OctaveOffset(second).value_or(0);
    number += OctaveOffset(third).value_or(0);
    return number;
}

int32_t ShiftLeft(int32_t value, int32_t count) {
    // Shifting as unsigned avoids signed overflow, and the mask keeps the count within 0 to 31,
    // since a shift by 32 or more is undefined: 33 shifts by 1.
    return static_cast<int32_t>(static_cast<uint32_t>(value) << (count & 31));
}

int32_t ShiftRight(int32_t value, int32_t count) {
    // Same masking of the count, but the sign is kept: -8 shifted by 1 gives -4.
    return value >> (count & 31);
}
