/*
 * Turns address text into one fixed form in a single pass, taking a digit at a time and giving up
 * at the first character that does not fit.
 */
#include "components/x86only/zigbee/ZigBeeAddress.h"

#include "platform/crt/HexText.h"
#include "platform/crt/Parse.h"

namespace {

constexpr size_t kDigits = 16;

bool IsSeparator(char c) { return c == ' ' || c == ':' || c == '-'; }

}  // namespace

std::optional<std::string> NormaliseZigBeeAddress(std::string_view text) {
    std::string digits;
    size_t at = 0;
    while (digits.size() < kDigits) {
        // A separator only after a complete pair.
        if (!digits.empty() && digits.size() % 2 == 0 && at < text.size() && IsSeparator(text[at]))
            ++at;
        if (at >= text.size())
            return std::nullopt;
        const int value = CrtHexDigitValue(text[at++]);
        if (value < 0)
            return std::nullopt;
        digits += HexDigitChar(static_cast<unsigned>(value), HexCase::Upper);
    }
    // The loop ends at the sixteenth digit, so a seventeenth digit or a trailing separator is
    // still unread here.
    if (at != text.size())
        return std::nullopt;
    return digits;
}
