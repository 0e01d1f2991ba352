#include "components/midi/SysexText.h"

#include "platform/crt/HexText.h"
#include "platform/mfc/String.h"

namespace {

// The two characters are `upper` in ASCII upper case.
bool IsPairNoCase(std::string_view pair, std::string_view upper) {
    return pair.size() == 2 && AsciiToUpper(pair[0]) == upper[0] && AsciiToUpper(pair[1]) == upper[1];
}

}  // namespace

std::vector<uint8_t> SysexFromHexText(std::string_view text) {
    std::string framed;
    framed.reserve(text.size() + 4);
    if (!IsPairNoCase(text.substr(0, 2), "F0"))
        framed += "F0";
    framed += text;
    if (!IsPairNoCase(text.size() >= 2 ? text.substr(text.size() - 2) : std::string_view(), "F7"))
        framed += "F7";
    // Both marks are in the framed text and cannot share a character, so it
    // holds at least four characters: two pairs.
    std::vector<uint8_t> bytes = HexPairsToBytes(framed, {HexPairRead::Scan, BadHexPair::Zero});
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

std::string HexTextOfSysex(std::span<const uint8_t> bytes) {
    return BytesToHexText(bytes, HexCase::Upper);
}
