#pragma once
// Bytes as hexadecimal text and back: the one digit table of the program and
// the one pair reader. A single digit reads by CrtHexDigitValue and a number
// by CrtScanHex32 (Parse.h); everything that turns bytes into hexadecimal
// text, or such text into bytes, comes here.
//
// How a pair reads and what a pair that does not read gives are arguments:
// each text's rule is what its users see (a peer on the wire, a stored
// schematic, a file), so every caller names its own.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class HexCase : std::uint8_t { Upper,
                                    Lower };

// The digit of the low four bits of `value`: '0' to '9', then 'A' to 'F' or
// 'a' to 'f'.
constexpr char HexDigitChar(unsigned value, HexCase letters) {
    constexpr char kDigits[] = "0123456789ABCDEF0123456789abcdef";
    return kDigits[(letters == HexCase::Lower ? 16u : 0u) + (value & 0xFu)];
}

// Two digits, high four bits first.
void AppendHexByte(std::string& text, std::uint8_t byte, HexCase letters);

// Two digits for each byte, in order, with `separator` between two bytes (not
// after the last). No bytes give an empty text. The second form takes the
// bytes of a text.
std::string BytesToHexText(std::span<const std::uint8_t> bytes, HexCase letters, std::string_view separator = {});
std::string BytesToHexText(std::string_view bytes, HexCase letters, std::string_view separator = {});

// How one pair of characters reads as a byte.
enum class HexPairRead : std::uint8_t {
    // Two hexadecimal digits of either case; anything else does not read.
    Digits,
    // The two characters alone through CrtScanHex32, the runtime's "%X":
    // leading white space, a sign, then digits up to the first other
    // character; the low eight bits kept. " 7" and "7 " read 0x07, "7G" 0x07,
    // "-1" 0xFF; a pair without a digit where a number starts ("G7", "  ",
    // "+") does not read.
    Scan,
};

// What a pair that does not read gives.
enum class BadHexPair : std::uint8_t {
    // No byte: the text gives fewer bytes than it has pairs.
    Skip,
    // The byte 0.
    Zero,
    // Its two characters taken one by one, a character that is no digit
    // counting as 0: "G1" gives 0x01, "1G" 0x10.
    ZeroDigits,
};

struct HexPairRule {
    HexPairRead read;
    BadHexPair bad;
};

// The byte of the first two characters of `pair` by `read`; no byte when they
// do not read or the text is shorter than two.
std::optional<std::uint8_t> HexPairValue(std::string_view pair, HexPairRead read);

// The text's characters two by two, from the start, each pair through `rule`.
// An odd last character is dropped. At most `maxPairs` pairs are read (the
// rest of the text is ignored), so at most that many bytes come out. There are
// no separators: a blank is a character of its pair like any other.
std::vector<std::uint8_t> HexPairsToBytes(std::string_view text, HexPairRule rule,
                                          std::size_t maxPairs = std::numeric_limits<std::size_t>::max());
