/*
 * Writes bytes as two hex digits each and reads such pairs back. Both BytesToHexText forms end in
 * AppendHexByte. In the other direction HexPairsToBytes cuts the text into pairs, lets
 * HexPairValue judge each one and applies the caller's rule to those that give no value.
 */
#include "platform/crt/HexText.h"

#include <algorithm>

#include "platform/crt/Parse.h"

namespace {

std::uint8_t DigitOrZero(char c) {
    const int value = CrtHexDigitValue(c);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value);
}

}  // namespace

void AppendHexByte(std::string& text, std::uint8_t byte, HexCase letters) {
    // HexDigitChar masks to four bits, so the low digit can take the whole byte: 0xA7 gives 'A',
    // then '7'.
    text += HexDigitChar(byte >> 4, letters);
    text += HexDigitChar(byte, letters);
}

std::string BytesToHexText(std::span<const std::uint8_t> bytes, HexCase letters, std::string_view separator) {
    std::string text;
    // Also keeps size() - 1 below from wrapping around for an empty input.
    if (bytes.empty())
        return text;
    text.reserve(bytes.size() * 2 + (bytes.size() - 1) * separator.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += separator;
        AppendHexByte(text, bytes[i], letters);
    }
    return text;
}

std::string BytesToHexText(std::string_view bytes, HexCase letters, std::string_view separator) {
    return BytesToHexText(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), letters,
                          separator);
}

std::optional<std::uint8_t> HexPairValue(std::string_view pair, HexPairRead read) {
    if (pair.size() < 2)
        return std::nullopt;
    // Without this cut the Scan reading would run on into later digits of a longer text.
    pair = pair.substr(0, 2);
    if (read == HexPairRead::Scan) {
        const std::optional<std::uint32_t> value = CrtScanHex32(pair);
        if (!value)
            return std::nullopt;
        return static_cast<std::uint8_t>(*value & 0xFFu);
    }
    const int high = CrtHexDigitValue(pair[0]);
    const int low = CrtHexDigitValue(pair[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(high << 4 | low);
}

std::vector<std::uint8_t> HexPairsToBytes(std::string_view text, HexPairRule rule, std::size_t maxPairs) {
    // Halving drops an odd last character, and the bound also limits the memory reserved.
    const std::size_t pairs = std::min(text.size() / 2, maxPairs);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        const std::string_view pair = text.substr(2 * i, 2);
        if (const std::optional<std::uint8_t> value = HexPairValue(pair, rule.read)) {
            bytes.push_back(*value);
            continue;
        }
        // Reached just for pairs without a value; Skip adds nothing, so later bytes move up.
        switch (rule.bad) {
            case BadHexPair::Skip:
                break;
            case BadHexPair::Zero:
                bytes.push_back(0);
                break;
            case BadHexPair::ZeroDigits:
                bytes.push_back(static_cast<std::uint8_t>(DigitOrZero(pair[0]) << 4 | DigitOrZero(pair[1])));
                break;
        }
    }
    return bytes;
}
