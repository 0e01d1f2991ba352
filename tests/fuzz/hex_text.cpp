// Arbitrary text through every hexadecimal pair rule, and arbitrary bytes
// through the hexadecimal text and back. The first byte picks the rule and the
// pair limit; the rest is the text. A rule that gives a byte for every pair
// gives exactly one per pair read, skipping gives no more, and any bytes'
// text, in either case, reads back to them under every rule.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crt/HexText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const HexPairRead read = (data[0] & 1) != 0 ? HexPairRead::Digits : HexPairRead::Scan;
    const BadHexPair bad = static_cast<BadHexPair>((data[0] >> 1) % 3);
    const size_t maxPairs = (data[0] & 0x80) != 0 ? ((data[0] >> 3) & 0x0F) : size;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t pairs = std::min(text.size() / 2, maxPairs);
    const std::vector<uint8_t> bytes = HexPairsToBytes(text, {read, bad}, maxPairs);
    if (bad == BadHexPair::Skip ? bytes.size() > pairs : bytes.size() != pairs)
        std::abort();
    const std::span<const uint8_t> input(data + 1, size - 1);
    for (const HexCase letters : {HexCase::Upper, HexCase::Lower}) {
        const std::string hex = BytesToHexText(input, letters);
        if (hex.size() != 2 * input.size())
            std::abort();
        if (!std::ranges::equal(HexPairsToBytes(hex, {read, bad}), input))
            std::abort();
        const std::string separated = BytesToHexText(input, letters, ", ");
        if (separated.size() != (input.empty() ? 0 : 4 * input.size() - 2))
            std::abort();
    }
    return 0;
}
