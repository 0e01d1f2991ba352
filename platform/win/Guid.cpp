/*
 * Converts a GUID between its struct, its 16 bytes as they lie in memory, and the 38-character
 * braced text. Both text directions pass through a 16-byte array in text order, so writing and
 * parsing share one table of digit positions. The memory form is converted only from bytes to
 * struct, and its byte order differs from text order in the first three fields alone.
 */
#include "platform/win/Guid.h"

#include "platform/crt/Parse.h"

namespace {

constexpr std::size_t kGuidTextLength = 38;
// Where each of the 16 hexadecimal pairs starts in the braced text.
constexpr int kPairPositions[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};

// The GUID's bytes in text order: each field most significant byte first.
std::array<std::uint8_t, 16> TextOrderBytes(const GUID& guid) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<std::uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<std::uint8_t>(guid.Data2);
    bytes[6] = static_cast<std::uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<std::uint8_t>(guid.Data3);
    std::copy(std::begin(guid.Data4), std::end(guid.Data4), bytes.begin() + 8);
    return bytes;
}

// Inverse of TextOrderBytes: bytes 00 11 22 33 give Data1 0x00112233. The DWORD casts keep the
// shift by 24 out of signed int.
GUID FromTextOrder(const std::array<std::uint8_t, 16>& bytes) {
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(bytes[0]) << 24 | static_cast<DWORD>(bytes[1]) << 16 |
                 static_cast<DWORD>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<WORD>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<WORD>(bytes[6] << 8 | bytes[7]);
    std::copy(bytes.begin() + 8, bytes.end(), std::begin(guid.Data4));
    return guid;
}

}  // namespace

// Here the low byte comes first: bytes 33 22 11 00 give Data1 0x00112233, whose text starts
// "{00112233".
GUID GuidFromBytes(const std::array<std::uint8_t, 16>& bytes) {
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 | static_cast<DWORD>(bytes[2]) << 16 |
                 static_cast<DWORD>(bytes[3]) << 24;
    guid.Data2 = static_cast<WORD>(bytes[4] | bytes[5] << 8);
    guid.Data3 = static_cast<WORD>(bytes[6] | bytes[7] << 8);
    std::copy(bytes.begin() + 8, bytes.end(), std::begin(guid.Data4));
    return guid;
}

std::string GuidText(const GUID& guid) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text = "{00000000-0000-0000-0000-000000000000}";
    const std::array<std::uint8_t, 16> bytes = TextOrderBytes(guid);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The high four bits come first: 0xA7 is written as 'A', then '7'.
        text[static_cast<std::size_t>(kPairPositions[i])] = kDigits[bytes[i] >> 4];
        text[static_cast<std::size_t>(kPairPositions[i]) + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

bool ParseGuidText(std::string_view text, GUID& guid) {
    // The length is tested first: front() and back() need a non-empty view, and the fixed
    // positions below need all 38 characters.
    if (text.size() != kGuidTextLength || text.front() != '{' || text.back() != '}')
        return false;
    for (std::size_t dash : {9u, 14u, 19u, 24u}) {
        if (text[dash] != '-')
            return false;
    }
    // Digits gather in a local array, so a bad one in the last pair still leaves guid untouched.
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = CrtHexDigitValue(text[static_cast<std::size_t>(kPairPositions[i])]);
        const int low = CrtHexDigitValue(text[static_cast<std::size_t>(kPairPositions[i]) + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    guid = FromTextOrder(bytes);
    return true;
}
