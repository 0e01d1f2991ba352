#include "components/midi/SysexText.h"

#include <optional>

#include "platform/crt/Parse.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// An ASCII upper-case copy of at most two characters.
std::string UpperPair(std::string_view pair) {
    std::string upper(pair);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace

std::vector<uint8_t> SysexFromHexText(std::string_view text) {
    const std::string first = UpperPair(text.substr(0, 2));
    const std::string last = UpperPair(text.size() > 2 ? text.substr(text.size() - 2) : text);
    std::string framed;
    framed.reserve(text.size() + 4);
    if (first != "F0")
        framed += "F0";
    framed += text;
    if (last != "F7")
        framed += "F7";
    if (framed.size() <= 3)
        return {};
    std::vector<uint8_t> bytes(framed.size() / 2);
    uint8_t previous = 0;
    for (size_t j = 0; j < bytes.size(); ++j) {
        if (const std::optional<uint32_t> value = CrtScanHex32(std::string_view(framed).substr(2 * j, 2)))
            previous = static_cast<uint8_t>(*value & 0xFF);
        bytes[j] = previous;
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

std::string HexTextOfSysex(std::span<const uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const uint8_t byte : bytes) {
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0F];
    }
    return text;
}
